#!/usr/bin/env bash
# Builds the Debian packages okikae-cli_<version>_<arch>.deb (the command line)
# and okikae_<version>_<arch>.deb (the window) in a fresh build folder
# (build-package/): only what the packages hold, no tests or benchmarks, with
# Debian's hardened build flags. Checks them with lintian and prints their
# paths, one a line, okikae-cli's first, on standard output.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build=build-package

# A folder left there may come from another copy of the tree (its cache names
# that copy, and CMake refuses it), another generator or other flags: the
# package is always built from nothing.
rm -rf "$build"

# The flags dpkg-buildpackage would give, with every hardening feature. CMake
# takes no CPPFLAGS (_FORTIFY_SOURCE), so they go with the compiler's flags.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)

# Each step's output goes to its log, shown only when the step fails.
quietly() {
  local log=$1
  shift
  "$@" >"$log" 2>&1 || { cat "$log" >&2; echo "failed: $*" >&2; return 1; }
}

mkdir -p "$build"
quietly "$build/configure.log" cmake -S . -B "$build" "${generator[@]}" "${launcher[@]}" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DBUILD_TESTING=OFF -DOKIKAE_BUILD_BENCHMARKS=OFF \
  -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags"
quietly "$build/build.log" cmake --build "$build"
quietly "$build/cpack.log" cpack -G DEB --config "$build/CPackConfig.cmake" -B "$build"
debs=("$PWD/$build"/okikae-cli_*.deb "$PWD/$build"/okikae_*.deb)
# Hardening tags are only informational to lintian, but here they fail the build.
lintian --pedantic --display-info --fail-on error,warning "${debs[@]}" | tee "$build/lintian.log" >&2
hardening=$(scripts/hardening_tags.sh "$build/lintian.log")
if [ -n "$hardening" ]; then
  echo "the programs lack some of Debian's hardening:" >&2
  echo "$hardening" >&2
  exit 1
fi
printf '%s\n' "${debs[@]}"
