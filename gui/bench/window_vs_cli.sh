#!/usr/bin/env bash
# The window against okikae-cli on the same files: "foo" replaced by "barbaz"
# over the 10,000 small files and over one 64 MiB file of the whole-process
# bench's corpus (bench/corpus.py). Each run starts from a fresh, flushed
# copy; programs take turns. Prints, per corpus and program, the median
# wall time of the whole process and its peak memory (GNU time), and for the
# window also the median time from the press of the button to "Finished!".
#
#   gui/bench/window_vs_cli.sh [--runs N] [--build DIR]
set -euo pipefail
cd "$(dirname "$0")/../.."

runs=3 build=build
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs="$2"; shift ;;
    --build) build="$2"; shift ;;
    *) echo "usage: $0 [--runs N] [--build DIR]" >&2; exit 2 ;;
  esac
  shift
done

export CMAKE_GENERATOR="${CMAKE_GENERATOR:-Ninja}"  # for a new folder only
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DOKIKAE_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$build" --target okikae-cli window_bench >/dev/null
cli="$PWD/$build/okikae-cli" window="$PWD/$build/window_bench"

pristine="$PWD/bench/out/full/pristine"
if [ ! -f "$pristine/complete" ]; then
  rm -rf "$pristine"
  python3 bench/corpus.py "$pristine"
  touch "$pristine/complete"
fi
work="$PWD/$build/window-bench-work"
results="$work/results.tsv"
mkdir -p "$work"
: >"$results"
export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
chmod 700 "$XDG_RUNTIME_DIR"

# corpus name -> source folder and the files taken from it
files_of() {
  case "$1" in
    small) (cd "$pristine/small" && ls) ;;
    one-large) echo l0.txt ;;
  esac
}
source_of() { case "$1" in small) echo small ;; one-large) echo large ;; esac; }

restore() {
  local corpus="$1"
  rm -rf "${work:?}/$corpus"
  mkdir -p "$work/$corpus"
  (cd "$pristine/$(source_of "$corpus")" && xargs -a "$work/$corpus.list" -d '\n' cp -a -t "$work/$corpus/")
  sync
}

check() {
  local corpus="$1"
  (cd "$work/$corpus" && grep -F -f "$work/$corpus.list" "$pristine/$(source_of "$corpus").expected.sha256" |
    sha256sum --quiet -c -) || { echo "$corpus: wrong result" >&2; exit 1; }
}

time_one() {  # corpus tool run -- command...
  local corpus="$1" tool="$2" run="$3"; shift 4
  local stats="$work/time.txt" out="$work/out.txt"
  (cd "$work/$corpus" && /usr/bin/time -q -f "%e %M %U %S" -o "$stats" "$@" >"$out" 2>/dev/null)
  local run_seconds
  run_seconds=$(awk '/^run_seconds/ {print $2}' "$out")
  echo -e "$corpus\t$tool\t$run\t$(cat "$stats" | tr ' ' '\t')\t${run_seconds:--}" >>"$results"
}

for corpus in small one-large; do
  files_of "$corpus" >"$work/$corpus.list"
  mapfile -t files <"$work/$corpus.list"
  for run in $(seq "$runs"); do
    restore "$corpus"
    time_one "$corpus" okikae-cli "$run" -- env LC_ALL=C "$cli" -s foo -r barbaz -- "${files[@]}"
    check "$corpus"
    restore "$corpus"
    time_one "$corpus" window "$run" -- env LC_ALL=C "$window" -s foo -r barbaz --files-from "$work/$corpus.list"
    check "$corpus"
  done
done

# Columns of results.tsv: corpus tool run wall_s peak_rss_kib user_s sys_s run_s
echo -e "corpus\ttool\tmedian_wall_s\tmedian_cpu_s\tmedian_run_s\tpeak_rss_mib"
sort -k1,1 -k2,2 "$results" | awk -F'\t' '
  function median(list,   n, a, i, j, t) {
    n = split(list, a, " ")
    for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
    return a[int((n + 1) / 2)]
  }
  { key = $1 "\t" $2; wall[key] = wall[key] " " $4; cpu[key] = cpu[key] " " ($6 + $7)
    inner[key] = inner[key] " " $8; if ($5 > rss[key]) rss[key] = $5; order[key] = 1 }
  END { for (k in order) printf "%s\t%s\t%s\t%s\t%.1f\n", k, median(wall[k]), median(cpu[k]), median(inner[k]), rss[k] / 1024 }' | sort
