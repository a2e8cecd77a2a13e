# Sourced by the whole-process benches: builds okikae-cli and the floor in
# the build folder "$build" and sets $cli and $floor to them.

# Ninja for a build folder made here; one made before keeps its own generator.
export CMAKE_GENERATOR="${CMAKE_GENERATOR:-Ninja}"
if [ "$build" = build-bench ]; then
  cmake --preset bench >/dev/null
else
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DOKIKAE_BUILD_BENCHMARKS=ON >/dev/null
fi
cmake --build "$build" --target okikae-cli floor_rewrite >/dev/null
cli="$PWD/$build/okikae-cli"
floor="$PWD/$build/floor_rewrite"
