# shellcheck shell=bash disable=SC2034,SC2154 # sets and reads the variables of the script that sources it
# Sourced by bench/every_core.sh: the command lines that run each program over
# every file under the current folder on K cores, the way each is usually run
# over a tree. Needs $cli and $floor (bench/build_programs.sh).
#
#   okikae-cli  find . -type f -print0 | okikae-cli -s foo -r barbaz --files-from - -0
#               one process, one run, its own count of workers
#   sed, perl   find . -type f -print0 | xargs -0 -P K -n F sed -i 's/foo/barbaz/g' --
#               F = files / (2 K), at least 1: two batches a core, so that a core
#               done early takes another
#   sd          find . -type f -print0 | xargs -0 -n 1000 sd -s foo barbaz --
#               sd works on its files in parallel itself
#   floor       find . -type f -print0 | xargs -0 floor_rewrite
#               one process after another, as many names each as xargs packs
#               (128 KiB of them)
#   floor-P     find . -type f -print0 | xargs -0 -P K -n F floor_rewrite
#
# Every program is handed the same find, in a shell of its own, so that each
# pays the same for the listing; none is told anything about the corpus but
# its file count.

# The programs in the order of the table's columns.
parallel_programs=(okikae-cli sed perl sd floor floor-P)

# Files a process for the parallel xargs of COUNT files on K cores.
files_a_process() {  # count k
  local per=$(($1 / (2 * $2)))
  echo $((per < 1 ? 1 : per))
}

# Sets cmd to the command line of PROGRAM over COUNT files on K cores, and
# run_locale to the locale it runs in: okikae-cli reads LOCALE's text, the
# others run in C, their fastest, byte-for-byte mode.
parallel_command() {  # program count k locale
  local program="$1" count="$2" k="$3" n
  n=$(files_a_process "$count" "$k")
  run_locale=C
  local tail
  case "$program" in
    okikae-cli) run_locale="$4"; tail=$(printf '%q ' "$cli" -s foo -r barbaz --files-from - -0) ;;
    sed) tail="xargs -0 -P $k -n $n sed -i 's/foo/barbaz/g' --" ;;
    perl) tail="xargs -0 -P $k -n $n perl -pi -e 's/foo/barbaz/g' --" ;;
    sd) tail="xargs -0 -n 1000 sd -s foo barbaz --" ;;
    floor) tail="xargs -0 $(printf '%q' "$floor")" ;;
    floor-P) tail="xargs -0 -P $k -n $n $(printf '%q' "$floor")" ;;
    *) echo "$0: no program named '$program'" >&2; exit 2 ;;
  esac
  cmd=(bash -c "find . -type f -print0 | $tail")
}
