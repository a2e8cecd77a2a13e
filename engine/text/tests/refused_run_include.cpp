// The text sits below the run: naming the run must not compile.
#include "run/batch_run.h"
