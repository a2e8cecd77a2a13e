#!/usr/bin/env bash
# A run and its undo, timed as whole processes: COUNT files of about 8 KiB
# (in folders of 1,000) under FOLDER, "foo" replaced by "barbaz" by one
# okikae-cli over the list, then that run taken back by okikae-cli --undo.
# Rounds alternate the two, each on a fresh copy of the files, flushed to the
# disk first (the copying is not timed), with a fresh state folder.
#
#   bench/undo.sh [--runs N] [--state DIR] OKIKAE_CLI FOLDER COUNT
#
# --state  where the runs are kept (XDG_STATE_HOME); by default FOLDER/state,
#          on the files' file system. Another file system's folder times the
#          old files moved into the keep folder at the files' mount top (or
#          copied, where none can be had).
#
# Prints, for the run and the undo, the wall seconds of each round, then
# min / median / max, and the undo / run ratio within each round.
set -euo pipefail
runs=5 state=
while [[ $# -gt 0 && $1 == --* ]]; do
  case $1 in
    --runs) runs=$2; shift 2 ;;
    --state) state=$2; shift 2 ;;
    *) sed -n '2,15p' "$0"; exit 2 ;;
  esac
done
[[ $# -eq 3 ]] || { sed -n '2,15p' "$0"; exit 2; }
cli=$1 folder=$2 count=$3
[[ ! -e $folder ]] || { echo "$folder exists" >&2; exit 1; }
state=${state:-$folder/state}
mkdir -p "$folder/pristine"
# The runs go with their old files, also those kept at the files' mount top
# where the state folder is on another file system.
forget() { XDG_STATE_HOME=$state "$cli" --forget all >/dev/null 2>&1 || true; }
trap 'forget; rm -rf "$folder" "$state/okikae"' EXIT

python3 - "$folder/pristine" "$count" <<'PY'
import os, sys
folder, count = sys.argv[1], int(sys.argv[2])
line = b"the foo of a line that goes on for a while, with foo and more foo\n"
content = line * (8192 // len(line))
for i in range(count):
    sub = os.path.join(folder, "d%04d" % (i // 1000))
    if i % 1000 == 0:
        os.mkdir(sub)
    with open(os.path.join(sub, "f%07d.txt" % i), "wb") as out:
        out.write(content)
PY

seconds() { /usr/bin/time -f '%e' -o "$folder/time" "$@" >/dev/null && cat "$folder/time"; }
run_times=() undo_times=() ratios=()
for ((round = 1; round <= runs; round++)); do
  forget
  rm -rf "$folder/work" "$state/okikae"
  cp -a "$folder/pristine" "$folder/work"
  find "$folder/work" -type f -print0 >"$folder/list"
  sync
  run=$(XDG_STATE_HOME=$state seconds "$cli" -s foo -r barbaz --files-from "$folder/list" -0)
  sync
  undo=$(XDG_STATE_HOME=$state seconds "$cli" --undo)
  if ! diff -r -q "$folder/pristine" "$folder/work" >/dev/null; then
    echo "round $round: the undo did not give the files back" >&2
    exit 1
  fi
  run_times+=("$run") undo_times+=("$undo")
  ratios+=("$(python3 -c "print(f'{$undo / $run:.2f}')")")
  echo "round $round: run $run s, undo $undo s"
done

python3 - "${run_times[*]}" "${undo_times[*]}" "${ratios[*]}" <<'PY'
import statistics, sys
for name, values in zip(("run", "undo", "undo/run"), sys.argv[1:]):
    v = sorted(float(x) for x in values.split())
    print(f"{name}: min {v[0]:.2f}, median {statistics.median(v):.2f}, max {v[-1]:.2f}")
PY
