#!/usr/bin/env bash
# The per-file cost: COUNT files of 45 bytes (folders of 1,000) replaced by
# okikae-cli from one --files-from -0 list, against the floor of a safe
# rewrite handed the same files by xargs, 20,000 a process. Rounds take turns
# between the programs and every run starts from a fresh copy; the copy is
# not timed. GNU time gives each run's wall, user and system seconds.
#
#   bench/per_file.sh [--runs N] [--count COUNT] [--build DIR] [--cli PATH]...
#                     [--xargs 'NAME PROGRAM [ARG]...']... FOLDER
#
# FOLDER is made and must not exist (a tmpfs such as /dev/shm/NAME shows the
# program's own work; a disk folder adds the disk's). --cli times another
# okikae-cli beside the one built, as okikae-cli-2, -3, ...; --xargs times
# another program handed the files as the floor is, as NAME. The state folder
# for the runs' journals is FOLDER/state unless XDG_STATE_HOME is set.
# Prints min / median / max of each figure and each program's median ratio
# (min-max) to the floor, round by round.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=5 count=100000 build=build-bench other_clis=() xargs_programs=()
while [ $# -gt 1 ]; do
  case "$1" in
    --runs) runs="$2"; shift ;;
    --count) count="$2"; shift ;;
    --build) build="$2"; shift ;;
    --cli) other_clis+=("$(realpath "$2")"); shift ;;
    --xargs)
      # The program taken from where the bench was started, as --cli is.
      read -r name program args <<<"$2"
      [ -x "$program" ] || { echo "$0: no program at '$program'" >&2; exit 2; }
      xargs_programs+=("$name $(realpath "$program")${args:+ $args}")
      shift ;;
    *) break ;;
  esac
  shift
done
[ $# -eq 1 ] || { sed -n '2,17p' "$0"; exit 2; }
folder=$1
[ ! -e "$folder" ] || { echo "$0: $folder exists" >&2; exit 1; }

# shellcheck source=bench/build_programs.sh
. bench/build_programs.sh

mkdir -p "$folder"
folder=$(realpath "$folder")
trap 'rm -rf "$folder"' EXIT
export XDG_STATE_HOME="${XDG_STATE_HOME:-$folder/state}"

python3 - "$folder/pristine" "$count" <<'PY'
import os, sys
folder, count = sys.argv[1], int(sys.argv[2])
content = b"the foo of line one\r\nand of line two, foos.\r\n"  # 45 bytes
for i in range(count):
    sub = os.path.join(folder, "d%04d" % (i // 1000))
    if i % 1000 == 0:
        os.makedirs(sub)
    fd = os.open(os.path.join(sub, "f%07d.txt" % i), os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644)
    os.write(fd, content)
    os.close(fd)
PY

programs=(okikae-cli floor)
declare -A command_of=([okikae-cli]="$cli") xargs_of=([floor]="$floor")
for i in "${!other_clis[@]}"; do
  programs+=("okikae-cli-$((i + 2))")
  command_of["okikae-cli-$((i + 2))"]="${other_clis[$i]}"
done
for named_command in "${xargs_programs[@]}"; do
  programs+=("${named_command%% *}")
  xargs_of["${named_command%% *}"]="${named_command#* }"
done

run_one() {  # program round
  local work="$folder/work"
  rm -rf "$work" "$XDG_STATE_HOME"
  cp -a "$folder/pristine" "$work"
  (cd "$work" && find . -type f -print0 | sort -z) >"$folder/list"
  sync -f "$work"
  if [ -n "${xargs_of[$1]:-}" ]; then
    # shellcheck disable=SC2086 # the program and its arguments, split
    (cd "$work" && /usr/bin/time -f '%e %U %S %M' -o "$folder/time" \
      xargs -0 -n 20000 ${xargs_of[$1]} <"$folder/list")
  else
    (cd "$work" && /usr/bin/time -f '%e %U %S %M' -o "$folder/time" \
      "${command_of[$1]}" -s foo -r barbaz --files-from - -0 <"$folder/list")
  fi
  if [ -n "${command_of[$1]:-}" ] && ! grep -q barbaz "$work/d0000/f0000000.txt"; then
    echo "$0: $1 left the files unchanged" >&2
    exit 1
  fi
  echo "$1 $2 $(cat "$folder/time")" >>"$folder/results"
}

: >"$folder/results"
for ((round = 0; round < runs; round++)); do
  n=${#programs[@]}
  for ((k = 0; k < n; k++)); do
    run_one "${programs[$(((round + k) % n))]}" "$round"
  done
done

python3 - "$folder/results" <<'PY'
import statistics, sys
rows = [line.split() for line in open(sys.argv[1])]
by = {}
for program, rnd, wall, user, system, rss in rows:
    by.setdefault(program, {})[int(rnd)] = (float(wall), float(user), float(system), int(rss))
def mmm(values):
    return "%.2f / %.2f / %.2f" % (min(values), statistics.median(values), max(values))
floor = by["floor"]
print("%-14s %-22s %-22s %-22s %-20s %-20s" % ("program", "wall s", "user s", "system s", "wall / floor", "system / floor"))
for program, rounds in by.items():
    walls = [r[0] for r in rounds.values()]
    users = [r[1] for r in rounds.values()]
    systems = [r[2] for r in rounds.values()]
    ratio_wall = [rounds[k][0] / floor[k][0] for k in rounds]
    ratio_sys = [rounds[k][2] / floor[k][2] for k in rounds if floor[k][2] > 0]
    def rat(values):
        return "%.2f (%.2f-%.2f)" % (statistics.median(values), min(values), max(values))
    print("%-14s %-22s %-22s %-22s %-20s %-20s" % (program, mmm(walls), mmm(users), mmm(systems), rat(ratio_wall), rat(ratio_sys)))
PY
