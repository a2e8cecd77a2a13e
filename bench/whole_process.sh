#!/usr/bin/env bash
# The whole-process bench: okikae-cli against sed -i, perl -pi, sd -s and the
# floor of a safe rewrite (floor_rewrite), replacing "foo" by "barbaz" over a
# reproducible corpus (bench/corpus.py). Every timed run starts from a fresh copy of
# the corpus, flushed to disk; the copying is not timed. Programs and modes take
# turns within each round, so a slow spell of the machine hits all of them alike,
# and each round starts with the next program.
#
#   bench/whole_process.sh [--quick] [--runs N] [--build DIR] [--corpus NAME]... [--mode NAME]...
#                          [--program NAME]... [--cli PATH]... [--out DIR]
#
# --quick  a small corpus for a try (seconds instead of minutes)
# --corpus time only this corpus (small, large or sjis); may be repeated
# --mode   how each program is handed the files; may be repeated (default both):
#          "one"    every file on one command line, one process
#          "xargs"  find -print0 | xargs -0 -n 1000: a process for each 1,000
#                   files, as such tools are usually run over many files
# --runs   timed runs per program, mode and corpus (default 5)
# --build  the build folder to build and take the programs from (default build-bench, the bench preset's)
# --program time only this program (okikae-cli, floor, sed, perl or sd); may be repeated
# --cli    another okikae-cli to time beside the one built (another version of it),
#          named okikae-cli-2, okikae-cli-3, ... in the order given; may be repeated
# --out    the folder for the corpus and the results (default bench/out, on the
#          repository's disk); another file system's folder times the programs there
#
# The corpus and the results live in bench/out/ (same disk as the repository) unless --out says otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."

size=full runs=5 build=build-bench corpora=() modes=() programs=() other_clis=() out_root="$PWD/bench/out"
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) size=quick ;;
    --runs) runs="$2"; shift ;;
    --build) build="$2"; shift ;;
    --corpus)
      case "$2" in small | large | sjis) corpora+=("$2") ;; *) echo "$0: no corpus named '$2'" >&2; exit 2 ;; esac
      shift ;;
    --mode)
      case "$2" in one | xargs) modes+=("$2") ;; *) echo "$0: no mode named '$2'" >&2; exit 2 ;; esac
      shift ;;
    --program)
      case "$2" in okikae-cli | floor | sed | perl | sd) programs+=("$2") ;; *) echo "$0: no program named '$2'" >&2; exit 2 ;; esac
      shift ;;
    --cli)
      [ -x "$2" ] || { echo "$0: no program at '$2'" >&2; exit 2; }
      other_clis+=("$(realpath "$2")")
      shift ;;
    --out)
      mkdir -p "$2"
      out_root="$(realpath "$2")"
      shift ;;
    *) echo "usage: $0 [--quick] [--runs N] [--build DIR] [--corpus NAME]... [--mode NAME]... [--program NAME]... [--cli PATH]... [--out DIR]" >&2; exit 2 ;;
  esac
  shift
done
[ ${#corpora[@]} -gt 0 ] || corpora=(small large sjis)
[ ${#modes[@]} -gt 0 ] || modes=(one xargs)
[ "$runs" -ge 1 ] || { echo "$0: --runs needs a positive count" >&2; exit 2; }
for tool in sed perl sd python3 sha256sum xargs find; do
  command -v "$tool" >/dev/null || { echo "$0: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done

# shellcheck source=bench/build_programs.sh
. bench/build_programs.sh

out="$out_root/$size"
pristine="$out/pristine" work="$out/work"
# okikae-cli keeps the runs it can undo beside the corpus, on its file system,
# as a user's state folder usually shares the home's; set XDG_STATE_HOME to
# time it on another. The runs of the last bench are forgotten first, with
# the old files they keep at the files' mount top where the state folder is
# elsewhere; a state folder given is the caller's, and its runs are left to
# the caller.
own_state=
if [ -z "${XDG_STATE_HOME:-}" ]; then
  export XDG_STATE_HOME="$out/state"
  own_state=1
  [ ! -d "$XDG_STATE_HOME" ] || "$cli" --forget all >/dev/null || true
  rm -rf "$XDG_STATE_HOME"
fi
echo "state folder: $XDG_STATE_HOME" >&2
if [ ! -f "$pristine/complete" ]; then
  echo "making the $size corpus in $pristine" >&2
  rm -rf "$pristine"
  quick_flag=()
  [ "$size" = quick ] && quick_flag=(--quick)
  python3 bench/corpus.py "$pristine" "${quick_flag[@]}"
  touch "$pristine/complete"
fi
results="$out/results.tsv" checks="$out/checks.tsv"
: >"$results"
: >"$checks"

# The locale each corpus is read in: the Shift_JIS files in a Japanese one.
# The peers always run in C, their fastest, byte-for-byte mode.
locale_of() { [ "$1" = sjis ] && echo ja_JP.SJIS || echo C; }
locale_home="$out"
# shellcheck source=bench/sjis_locale.sh
. bench/sjis_locale.sh

# The command line of a program over the files "${files[@]}" of a corpus in a
# mode, and the locale it runs in. The timer puts the locale into the
# program's environment itself, so no program pays for an extra `env` process.
command_of() {
  local tool="$1" corpus="$2" mode="$3"
  local program=()
  run_locale=C
  case "$tool" in
    okikae-cli) run_locale="$(locale_of "$corpus")"; program=("$cli" -s foo -r barbaz --) ;;
    okikae-cli-*) run_locale="$(locale_of "$corpus")"; program=("${other_clis[${tool#okikae-cli-} - 2]}" -s foo -r barbaz --) ;;
    floor) program=("$floor") ;;
    sed) program=(sed -i 's/foo/barbaz/g' --) ;;
    perl) program=(perl -pi -e 's/foo/barbaz/g' --) ;;
    sd) program=(sd -s foo barbaz --) ;;
  esac
  if [ "$mode" = xargs ]; then
    # shellcheck disable=SC2016 # expanded by the inner shell
    cmd=(bash -c 'find . -maxdepth 1 -name "*.txt" -print0 | xargs -0 -n 1000 "$@"' xargs "${program[@]}")
  else
    cmd=("${program[@]}" "${files[@]}")
  fi
}

restore() {
  rm -rf "${work:?}/$1"
  mkdir -p "$work"
  cp -a "$pristine/$1" "$work/$1"
  sync
}

# Whether the files now hold what they must: the replaced text, or for the
# floor the text unchanged.
check() {
  local tool="$1" corpus="$2" mode="$3" digests="$pristine/$2.expected.sha256"
  [ "$tool" = floor ] && digests="$pristine/$2.original.sha256"
  local wrong
  wrong=$(cd "$work/$corpus" && sha256sum -c "$digests" 2>/dev/null | grep -vc ': OK$' || true)
  if [ "$wrong" -eq 0 ]; then verdict=correct; else verdict="$wrong files wrong"; fi
  printf '%s\t%s\t%s\n' "$corpus/$mode" "$tool" "$verdict" >>"$checks"
}

tools=(okikae-cli floor sed perl sd)
[ ${#programs[@]} -gt 0 ] && tools=("${programs[@]}")
for ((other = 0; other < ${#other_clis[@]}; other++)); do
  tools+=("okikae-cli-$((other + 2))")
  echo "okikae-cli-$((other + 2)): ${other_clis[other]}" >&2
done
for corpus in "${corpora[@]}"; do
  mapfile -t files < <(cd "$pristine/$corpus" && printf '%s\n' *.txt)
  echo "$corpus: ${#files[@]} files, $(du -sh "$pristine/$corpus" | cut -f1)" >&2
  for ((run = 1; run <= runs; run++)); do
    # Each round starts with another program, so that none always runs
    # straight after the corpus was copied and flushed.
    shift_by=$(((run - 1) % ${#tools[@]}))
    round_tools=("${tools[@]:shift_by}" "${tools[@]:0:shift_by}")
    for mode in "${modes[@]}"; do
      for tool in "${round_tools[@]}"; do
        restore "$corpus"
        command_of "$tool" "$corpus" "$mode"
        python3 bench/measure.py "$results" "$corpus/$mode" "$tool" "$run" "$work/$corpus" LC_ALL="$run_locale" -- "${cmd[@]}" ||
          echo "$tool failed on $corpus ($mode)" >&2
        [ "$run" -eq 1 ] && check "$tool" "$corpus" "$mode"
      done
    done
  done
done
rm -rf "${work:?}"
if [ -n "$own_state" ]; then
  "$cli" --forget all >/dev/null || true
else
  echo "runs kept in $XDG_STATE_HOME: okikae-cli --forget all removes them and their old files" >&2
fi

echo "machine: $(nproc) x $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), kernel $(uname -r)"
echo "largest file: $(ls -l "$pristine/large" | awk 'NR > 1 { if ($5 > m) m = $5 } END { printf "%.1f MiB", m / 1048576 }')"
echo
python3 bench/report.py "$results" "$checks"
