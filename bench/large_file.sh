#!/usr/bin/env bash
# The large-file bench: okikae-cli against sed -i, perl -pi and the floor of a
# safe rewrite (floor_rewrite), replacing "foo" by "barbaz" in ONE large ASCII
# file (bench/large_file.py makes it, reproducibly). Every timed run starts from a
# fresh copy of the pristine file, flushed to disk; the copying is not timed.
# Each round runs every program once, and each round starts with the next one.
#
#   bench/large_file.sh [--size MIB] [--runs N] [--out DIR] [--build DIR]
#                       [--program NAME]... [--cli PATH]... [--keep]
#
# --size    the file's size in mebibytes (default 5120)
# --runs    rounds (default 3)
# --out     the folder under which the file and the results go, in large-file/
#           (default bench/out, on the repository's disk); another file system's
#           folder, a tmpfs's for one, times the programs there
# --build   the build folder to build and take the programs from (default
#           build-bench, the bench preset's)
# --program time only this program (okikae-cli, floor, sed or perl); may be repeated
# --cli     another okikae-cli to time beside the one built (another version of
#           it), named okikae-cli-2, okikae-cli-3, ... in the order given; may be repeated
# --keep    keep the pristine file for the next run of the same size (it is
#           deleted at the end otherwise); the work copy is always deleted
#
# Room: the pristine file, the work copy and the new file each program writes
# beside the work copy before its rename, about 3 times the size. The bench
# refuses to start without it (on a tmpfs, in memory too).
set -euo pipefail
cd "$(dirname "$0")/.."

usage="usage: $0 [--size MIB] [--runs N] [--out DIR] [--build DIR] [--program NAME]... [--cli PATH]... [--keep]"
size=5120 runs=3 build=build-bench programs=() other_clis=() out_root="$PWD/bench/out" keep=no
while [ $# -gt 0 ]; do
  case "$1" in
    --size) size="$2"; shift ;;
    --runs) runs="$2"; shift ;;
    --build) build="$2"; shift ;;
    --program)
      case "$2" in okikae-cli | floor | sed | perl) programs+=("$2") ;; *) echo "$0: no program named '$2'" >&2; exit 2 ;; esac
      shift ;;
    --cli)
      [ -x "$2" ] || { echo "$0: no program at '$2'" >&2; exit 2; }
      other_clis+=("$(realpath "$2")")
      shift ;;
    --out)
      mkdir -p "$2"
      out_root="$(realpath "$2")"
      shift ;;
    --keep) keep=yes ;;
    *) echo "$usage" >&2; exit 2 ;;
  esac
  shift
done
[[ "$size" =~ ^[1-9][0-9]*$ ]] || { echo "$0: --size needs a positive count of mebibytes" >&2; exit 2; }
[[ "$runs" =~ ^[1-9][0-9]*$ ]] || { echo "$0: --runs needs a positive count" >&2; exit 2; }
for tool in sed perl python3 cmp cp sync df /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "$0: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done

tools=(okikae-cli floor sed perl)
[ ${#programs[@]} -gt 0 ] && tools=("${programs[@]}")
for ((other = 0; other < ${#other_clis[@]}; other++)); do
  tools+=("okikae-cli-$((other + 2))")
  echo "okikae-cli-$((other + 2)): ${other_clis[other]}" >&2
done

dir="$out_root/large-file"
pristine="$dir/pristine-${size}MiB.txt"
workdir="$dir/work" work_name=work.txt
work="$workdir/$work_name"
results="$dir/results.tsv" checks="$dir/checks.tsv"
mkdir -p "$dir"
# The runs' journals go to a state folder of the bench's own, not the home's.
export XDG_STATE_HOME="${XDG_STATE_HOME:-$dir/state}"

# Whether the file system holds the files in memory, and what it has room for.
fs_type="$(stat -f -c %T "$dir")"
mib_free() { df -P -B1M "$dir" | awk 'NR == 2 { print $4 }'; }
mib_memory_free() { awk '/^MemAvailable:/ { print int($2 / 1024) }' /proc/meminfo; }

# The room the run takes, refused early rather than found missing half way:
# the work copy and the new file written beside it (the replaced text is a
# little longer: 0.2 % for one "foo" in 2 KiB), the pristine file unless it is
# there already, and a margin.
check_room() {
  local need=$((size * 2 + size / 100 + 64)) have memory_need memory_have
  [ -f "$pristine" ] || need=$((need + size))
  have="$(mib_free)"
  if [ "$have" -lt "$need" ]; then
    echo "$0: $dir has $have MiB free; a $size MiB file needs about $need MiB there" \
      "(the file, a work copy and each program's rewritten copy); free some room, or give --size or --out" >&2
    exit 1
  fi
  # The floor holds the whole file in memory, and a tmpfs holds its files there too.
  memory_need=0
  [[ " ${tools[*]} " == *" floor "* ]] && memory_need=$size
  [ "$fs_type" = tmpfs ] && memory_need=$((memory_need + need))
  memory_have="$(mib_memory_free)"
  if [ "$memory_have" -lt "$memory_need" ]; then
    echo "$0: $memory_have MiB of memory available; the run needs about $memory_need MiB" \
      "(the floor holds the whole file$([ "$fs_type" = tmpfs ] && echo ", and the tmpfs holds the files")); give a smaller --size" >&2
    exit 1
  fi
}
check_room

# shellcheck source=bench/build_programs.sh
. bench/build_programs.sh

# The big files go however the run ends; the pristine one stays if asked to.
cleanup() {
  rm -rf "${workdir:?}" "$dir/state"
  rm -f "$dir/.pristine-${size}MiB.txt.partial"
  [ "$keep" = yes ] || rm -f "$pristine"
}
trap cleanup EXIT

if [ -f "$pristine" ]; then
  echo "using the pristine file $pristine" >&2
else
  echo "making a $size MiB file: $pristine" >&2
  python3 bench/large_file.py "$pristine" "$size"
fi
: >"$results"
: >"$checks"

# The command line of a program over the work file. Every one runs in the C
# locale, byte by byte; the timer puts the locale into the program's
# environment itself, so no program pays for an extra `env` process.
command_of() {
  case "$1" in
    okikae-cli) cmd=("$cli" -s foo -r barbaz -- "$work_name") ;;
    okikae-cli-*) cmd=("${other_clis[${1#okikae-cli-} - 2]}" -s foo -r barbaz -- "$work_name") ;;
    floor) cmd=("$floor" "$work_name") ;;
    sed) cmd=(sed -i 's/foo/barbaz/g' -- "$work_name") ;;
    perl) cmd=(perl -pi -e 's/foo/barbaz/g' -- "$work_name") ;;
  esac
}

restore() {
  rm -rf "${workdir:?}"
  mkdir -p "$workdir"
  cp --reflink=auto -- "$pristine" "$work"
  sync
}

# Whether the work file now holds what it must, byte for byte: for the floor
# the pristine file, for the others what sed makes of it (every line already
# ends CR LF, so okikae-cli changes no line break). sed's output is compared
# as it comes, so the check takes no room of its own.
check() {
  local tool="$1" differ
  if [ "$tool" = floor ]; then
    differ=$(cd "$dir" && cmp -- "${pristine##*/}" "work/$work_name" 2>&1) && differ=
  else
    differ=$(cd "$dir" && LC_ALL=C sed 's/foo/barbaz/g' -- "${pristine##*/}" | cmp -- - "work/$work_name" 2>&1) && differ=
  fi
  local verdict=correct
  # cmp names sed's output "-".
  [ -z "$differ" ] || verdict="wrong: $(echo "$differ" | sed "s/^- /sed's output and /" | paste -sd ';')"
  printf '%s\t%s\t%s\n' "${size}MiB" "$tool" "$verdict" >>"$checks"
  echo "$tool: $verdict" >&2
}

for ((run = 1; run <= runs; run++)); do
  # Each round starts with another program, so that none always runs
  # straight after the file was copied and flushed.
  shift_by=$(((run - 1) % ${#tools[@]}))
  round_tools=("${tools[@]:shift_by}" "${tools[@]:0:shift_by}")
  echo "round $run of $runs: ${round_tools[*]}" >&2
  for tool in "${round_tools[@]}"; do
    restore
    command_of "$tool"
    python3 bench/measure.py "$results" "${size}MiB" "$tool" "$run" "$workdir" LC_ALL=C -- "${cmd[@]}" ||
      echo "$tool failed" >&2
    [ "$run" -eq 1 ] && check "$tool"
  done
done

echo
echo "machine: $(nproc) x $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), kernel $(uname -r)"
mount_of=""
command -v findmnt >/dev/null && mount_of="; $(findmnt -no FSTYPE,SOURCE --target "$dir" | tail -n 1 | tr -s ' ') (findmnt)"
echo "storage: $dir: $fs_type (stat -f)$mount_of"
echo "file: $(stat -c %s "$pristine") bytes ($size MiB), $runs rounds"
echo
python3 bench/large_file_report.py "$results" "$checks"
