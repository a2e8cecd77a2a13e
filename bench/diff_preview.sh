#!/usr/bin/env bash
# The preview bench: okikae-cli -n --diff over ONE large ASCII file (the
# large-file bench's, bench/large_file.py, about one "foo" in 2 KiB), "foo" by
# "barbaz": its peak memory (the most resident at once, /usr/bin/time's %M),
# its time, and how many lines its diff has. The diff is made as the file is
# read, so its peak should be that of a dry run without --diff, which is timed
# beside it.
#
#   bench/diff_preview.sh [--size MIB] [--out DIR] [--build DIR] [--keep]
#
# --size    the file's size in mebibytes (default 5120)
# --out     the folder under which the file goes, in large-file/ (default
#           bench/out); the file is the large-file bench's, kept by its --keep
# --build   the build folder to take okikae-cli from (default build-bench)
# --keep    keep the file for the next run of the same size
set -euo pipefail
cd "$(dirname "$0")/.."

size=5120 build=build-bench out_root="$PWD/bench/out" keep=no
while [ $# -gt 0 ]; do
  case "$1" in
    --size) size="$2"; shift ;;
    --build) build="$2"; shift ;;
    --out) mkdir -p "$2"; out_root="$(realpath "$2")"; shift ;;
    --keep) keep=yes ;;
    *) echo "usage: $0 [--size MIB] [--out DIR] [--build DIR] [--keep]" >&2; exit 2 ;;
  esac
  shift
done
[[ "$size" =~ ^[1-9][0-9]*$ ]] || { echo "$0: --size needs a positive count of mebibytes" >&2; exit 2; }
cli="$build/okikae-cli"
[ -x "$cli" ] || { echo "$0: no $cli: build it first (cmake --preset bench && cmake --build --preset bench)" >&2; exit 1; }

dir="$out_root/large-file"
pristine="$dir/pristine-${size}MiB.txt"
mkdir -p "$dir"
[ -f "$pristine" ] || python3 bench/large_file.py "$pristine" "$size"

# One run: peak KiB, seconds, and the lines it printed.
measure() {
  local lines
  lines="$( { /usr/bin/time -f '%M %e' -o "$dir/time.txt" "$cli" -n "$@" --color=never \
              -s foo -r barbaz "$pristine" | wc -l; } )"
  read -r peak seconds < "$dir/time.txt"
  printf '%s\t%s\t%s\t%s\n' "$*" "$peak" "$seconds" "$lines"
}

printf 'options\tpeak_KiB\tseconds\tlines\n'
measure --stats
measure --diff
rm -f "$dir/time.txt"
[ "$keep" = yes ] || rm -f "$pristine"
