# okikae_engine_test(<name> <sources>)
