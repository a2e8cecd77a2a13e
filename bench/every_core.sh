#!/usr/bin/env bash
# The every-core bench: okikae-cli as one process against sed and perl under
# xargs -P, sd, and the floor of a safe rewrite (bench/floor_rewrite.cpp) both
# one process after another and under xargs -P, replacing "foo" by "barbaz";
# the command lines are in bench/parallel_peers.sh. One command re-runs every
# table:
#
#   bench/every_core.sh
#
#   bench/every_core.sh [--rounds N] [--quick] [--part NAME]... [--place NAME]...
#                       [--cores LIST] [--tmpfs DIR] [--disk DIR] [--build DIR] [--cli PATH]
#
# --part   what to time (default all of them); may be repeated:
#          "table"    the corpora of bench/corpus.py (10,000 x 8 KiB, 4 x 64 MiB,
#                     1,000 x 16 KiB Shift_JIS) on every core
#          "tiny"     100,000 files of 45 bytes on every core, on the tmpfs only
#          "scaling"  the 10,000 small files under taskset -c 0-(K-1), each
#                     program told K cores (-P K) and okikae-cli left to its
#                     default, which follows the affinity
#          "memory"   okikae-cli's peak memory on one 5 GiB file (bench/large_file.sh,
#                     on the disk); its peak on the 64 MiB files comes from "table"
# --place  where the corpora are timed, "tmpfs" or "disk" (default both); may be repeated
# --rounds rounds (default 5); every round times each program once in every
#          cell, the programs taking turns, each round starting with the next one
# --quick  small corpora (1,000 / 4 x 4 MiB / 200 / 10,000 files, a 256 MiB file) for a try
# --cores  the core counts of the scaling, "all" for every core (default "1 2 4 8 all")
# --tmpfs  the folder on a tmpfs (default /dev/shm/okikae-every-core; made, and removed at the end)
# --disk   the folder on the disk (default bench/out/every-core); it keeps the
#          pristine corpus for the next run, the results and the report
# --build  the build folder to build and take the programs from (default build-bench)
# --cli    time this okikae-cli instead of the one built (another version of it)
#
# Every timed run starts from a fresh copy of its corpus, flushed; the copy is
# not timed. okikae-cli keeps its journal (the default) in a state folder
# (XDG_STATE_HOME) on the corpus's own file system, made afresh for each run.
# In the first round every output is checked byte for byte: okikae-cli's
# against the replacement made by code page, the peers' against the
# replacement made byte by byte (the same files but for the Shift_JIS text
# where "foo" starts in a character's second byte), the floor's against the
# corpus. Every corpus has CR LF line breaks already, so okikae-cli changes none.
# The whole run takes about 12 minutes on 15 cores (the 5 GiB file 2 of them).
set -euo pipefail
cd "$(dirname "$0")/.."
command_line="bench/every_core.sh $*"

rounds=5 size=full parts=() places=() cores="1 2 4 8 all" build=build-bench
tmpfs_root=/dev/shm/okikae-every-core disk_root="$PWD/bench/out/every-core" other_cli=""
while [ $# -gt 0 ]; do
  case "$1" in
    --rounds) rounds="$2"; shift ;;
    --quick) size=quick ;;
    --part)
      case "$2" in table | tiny | scaling | memory) parts+=("$2") ;; *) echo "$0: no part named '$2'" >&2; exit 2 ;; esac
      shift ;;
    --place)
      case "$2" in tmpfs | disk) places+=("$2") ;; *) echo "$0: no place named '$2'" >&2; exit 2 ;; esac
      shift ;;
    --cores) cores="$2"; shift ;;
    --tmpfs) tmpfs_root="$2"; shift ;;
    --disk) disk_root="$2"; shift ;;
    --build) build="$2"; shift ;;
    --cli)
      [ -x "$2" ] || { echo "$0: no program at '$2'" >&2; exit 2; }
      other_cli=$(realpath "$2")
      shift ;;
    *) sed -n '10,31p' "$0" >&2; exit 2 ;;
  esac
  shift
done
[[ "$rounds" =~ ^[1-9][0-9]*$ ]] || { echo "$0: --rounds needs a positive count" >&2; exit 2; }
[ ${#parts[@]} -gt 0 ] || parts=(table tiny scaling memory)
[ ${#places[@]} -gt 0 ] || places=(tmpfs disk)
for tool in sed perl sd python3 sha256sum xargs find taskset nproc /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "$0: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done
wants() { [[ " ${parts[*]} " == *" $1 "* ]]; }
wants_place() { [[ " ${places[*]} " == *" $1 "* ]]; }

# shellcheck source=bench/build_programs.sh
. bench/build_programs.sh
[ -z "$other_cli" ] || cli=$other_cli
# shellcheck source=bench/parallel_peers.sh
. bench/parallel_peers.sh

mkdir -p "$disk_root"
disk_root=$(realpath "$disk_root")
# Each place's folder holds pristine/ (the corpora), work/ (the copy a run
# rewrites) and state/ (that run's journal).
root_of() { [ "$1" = tmpfs ] && echo "$tmpfs_root" || echo "$disk_root/$size"; }
pristine="$disk_root/$size/pristine"
locale_home="$disk_root"
# shellcheck source=bench/sjis_locale.sh
. bench/sjis_locale.sh
locale_of() { [ "$1" = sjis ] && echo ja_JP.SJIS || echo C; }

if [ ! -f "$pristine/complete" ]; then
  echo "making the $size corpora in $pristine" >&2
  rm -rf "$pristine"
  quick_flag=()
  [ "$size" = quick ] && quick_flag=(--quick)
  python3 bench/corpus.py "$pristine" "${quick_flag[@]}" --tiny
  touch "$pristine/complete"
fi
if wants_place tmpfs && { wants table || wants tiny || wants scaling; }; then
  [ ! -e "$tmpfs_root" ] || { echo "$0: $tmpfs_root exists" >&2; exit 1; }
  mkdir -p "$tmpfs_root"
  tmpfs_root=$(realpath "$tmpfs_root")
  trap 'rm -rf "$tmpfs_root"' EXIT
  [ "$(stat -f -c %T "$tmpfs_root")" = tmpfs ] || echo "$0: warning: $tmpfs_root is not on a tmpfs" >&2
  cp -a "$pristine" "$tmpfs_root/pristine"
fi

# The cells: place, corpus, cores ("all" for no taskset), programs.
cells=()
if wants table; then
  for place in tmpfs disk; do
    wants_place "$place" || continue
    for corpus in small large sjis; do cells+=("$place $corpus all ${parallel_programs[*]}"); done
  done
fi
wants tiny && wants_place tmpfs && cells+=("tmpfs tiny all ${parallel_programs[*]}")
if wants scaling; then
  for place in tmpfs disk; do
    wants_place "$place" || continue
    for k in $cores; do
      [ "$k" = all ] && k=$(nproc)
      cells+=("$place small $k okikae-cli sed perl sd floor-P")
    done
  done
fi

results="$disk_root/results.tsv" checks="$disk_root/checks.tsv" report="$disk_root/report.md"
: >"$results"
: >"$checks"

restore() {  # root corpus
  rm -rf "${1:?}/work" "$1/state"
  mkdir -p "$1/work"
  cp -a "$1/pristine/$2" "$1/work/$2"
  sync -f "$1/work"
}

# Whether the files under the work folder now hold what they must, and no
# others: the digests say which bytes each must have.
check() {  # key program root corpus
  local digests=$pristine/$4.bytewise.sha256 wrong listed found verdict=correct
  [ "$2" = okikae-cli ] && digests=$pristine/$4.expected.sha256
  [[ "$2" = floor* ]] && digests=$pristine/$4.original.sha256
  wrong=$(cd "$3/work/$4" && sha256sum -c --quiet "$digests" 2>/dev/null | grep -c . || true)
  listed=$(wc -l <"$digests")
  found=$(find "$3/work/$4" -type f | wc -l)
  [ "$wrong" -eq 0 ] || verdict="$wrong files wrong"
  [ "$found" -eq "$listed" ] || verdict="$verdict; $found files for $listed"
  printf '%s\t%s\t%s\n' "$1" "$2" "$verdict" >>"$checks"
}

for ((round = 1; round <= rounds && ${#cells[@]} > 0; round++)); do
  echo "round $round of $rounds" >&2
  for cell in "${cells[@]}"; do
    read -r place corpus k programs <<<"$cell"
    read -r -a programs <<<"$programs"
    root=$(root_of "$place")
    count=$(wc -l <"$pristine/$corpus.original.sha256")
    prefix=() key="$place/$corpus"
    if [ "$k" = all ]; then
      k=$(nproc)
    else
      prefix=(taskset -c "0-$((k - 1))") key="$place/$corpus/k=$k"
    fi
    shift_by=$(((round - 1) % ${#programs[@]}))
    for program in "${programs[@]:shift_by}" "${programs[@]:0:shift_by}"; do
      restore "$root" "$corpus"
      mkdir -p "$root/state"
      parallel_command "$program" "$count" "$k" "$(locale_of "$corpus")"
      python3 bench/measure.py "$results" "$key" "$program" "$round" "$root/work/$corpus" \
        LC_ALL="$run_locale" XDG_STATE_HOME="$root/state" -- "${prefix[@]}" "${cmd[@]}" ||
        echo "$program failed on $key" >&2
      [ "$round" -eq 1 ] && check "$key" "$program" "$root" "$corpus"
    done
  done
done
for place in tmpfs disk; do rm -rf "$(root_of "$place")/work" "$(root_of "$place")/state"; done

memory_table=""
if wants memory; then
  mib=5120
  [ "$size" = quick ] && mib=256
  echo "one file of $mib MiB (bench/large_file.sh)" >&2
  memory_table=$(bench/large_file.sh --size "$mib" --runs 1 --program okikae-cli --out "$disk_root" --build "$build" 2>/dev/null)
fi

# What a folder is stored on: the file system's type, and for a block device
# whether the kernel takes it for a rotating disk.
storage_of() {  # folder
  local source rotational="" block
  printf '%s (stat -f)' "$(stat -f -c %T "$1")"
  command -v findmnt >/dev/null || return 0
  source=$(findmnt_source "$1")
  printf ', %s' "$source"
  block=$(basename "$(realpath "${source#* }" 2>/dev/null)")
  [ -r "/sys/class/block/$block/queue/rotational" ] ||
    block=$(basename "$(dirname "$(realpath "/sys/class/block/$block" 2>/dev/null)")")
  [ -r "/sys/class/block/$block/queue/rotational" ] &&
    rotational=$(cat "/sys/class/block/$block/queue/rotational")
  case "$rotational" in 1) printf ', rotational' ;; 0) printf ', not rotational' ;; esac
}
findmnt_source() { findmnt -no FSTYPE,SOURCE --target "$1" | tail -n 1 | tr -s ' '; }

{
  echo "command: $command_line"
  echo "machine: nproc $(nproc), $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), kernel $(uname -r)"
  echo "okikae-cli: $cli"
  for place in "${places[@]}"; do
    if [ -d "$(root_of "$place")" ]; then echo "$place: $(root_of "$place"), $(storage_of "$(root_of "$place")")"; fi
  done
  echo "rounds: $rounds; corpora: $size"
  for corpus in small large sjis tiny; do
    differ=$(diff "$pristine/$corpus.expected.sha256" "$pristine/$corpus.bytewise.sha256" | grep -c '^<' || true)
    echo "$corpus: $(wc -l <"$pristine/$corpus.original.sha256") files; okikae-cli's output and sed's differ in $differ of them"
  done
  echo
  echo "commands (K cores, F files a process), each run as bash -c '...' in the corpus's folder:"
  for program in "${parallel_programs[@]}"; do
    parallel_command "$program" 2 1 C
    echo "    $program: ${cmd[2]}" | sed "s|$PWD/$build/||g; s|-P 1 -n 1 |-P K -n F |"
  done
  echo "K is nproc on every core; in the rows of K cores the shell runs under taskset -c 0-(K-1)"
  echo
  python3 bench/every_core_report.py "$results" "$checks"
  if [ -n "$memory_table" ]; then
    echo
    echo "okikae-cli on one file, on the disk:"
    echo
    echo "$memory_table" | sed -n '/^| program/,$p'
  fi
} | tee "$report"
