#!/usr/bin/env bash
# Peak memory and time of okikae-cli over a long --files-from list: COUNT
# fresh files of 45 bytes (in folders of 1,000) under FOLDER, listed one a
# line, "foo" replaced by "bar". Prints the peak resident size in KiB and the
# wall time in seconds (GNU time's %M and %e), then removes the files.
#
#   bench/long_list.sh OKIKAE_CLI FOLDER COUNT [OPTION]...
#
# OPTIONs go to okikae-cli (-b: backups). FOLDER is made and must not exist;
# a tmpfs (/dev/shm) keeps the disk out of the figures, but holds about 4 KiB
# of memory for each file (twice that with -b): check its room with df first.
set -euo pipefail
[[ $# -ge 3 ]] || { sed -n '2,12p' "$0"; exit 2; }
cli=$1 folder=$2 count=$3
shift 3
[[ ! -e $folder ]] || { echo "$folder exists" >&2; exit 1; }
mkdir -p "$folder/files"
trap 'rm -rf "$folder"' EXIT
# The runs' journals go to a state folder of the bench's own, not the home's.
export XDG_STATE_HOME="${XDG_STATE_HOME:-$folder/state}"

python3 - "$folder" "$count" <<'PY'
import os, sys
folder, count = sys.argv[1], int(sys.argv[2])
content = b"the foo of line one\r\nand of line two, foos.\r\n"  # 45 bytes
with open(os.path.join(folder, "list"), "wb") as listed:
    for i in range(count):
        sub = os.path.join(folder, "files", "d%04d" % (i // 1000))
        if i % 1000 == 0:
            os.mkdir(sub)
        path = os.path.join(sub, "f%07d.txt" % i)
        fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644)
        os.write(fd, content)
        os.close(fd)
        listed.write(path.encode() + b"\n")
PY

/usr/bin/time -f '%M %e' -o "$folder/time" "$cli" -s foo -r bar "$@" --files-from "$folder/list"
cat "$folder/time"
