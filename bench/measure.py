#!/usr/bin/env python3
"""Times one command for the whole-process bench and appends a row to a TSV.

    measure.py RESULTS CORPUS TOOL RUN FOLDER -- COMMAND [ARG...]

Runs COMMAND in FOLDER and appends "corpus tool run seconds max_rss_kib exit"
to RESULTS. The peak memory is the command's own (wait4), not this script's.
Exits with the command's status.
"""
import os
import subprocess
import sys
import time


def main():
    if len(sys.argv) < 8 or sys.argv[6] != "--":
        sys.exit(__doc__)
    results, corpus, tool, run, folder = sys.argv[1:6]
    command = sys.argv[7:]
    start = time.perf_counter()
    child = subprocess.Popen(command, cwd=folder)
    _, status, usage = os.wait4(child.pid, 0)
    seconds = time.perf_counter() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    with open(results, "a") as out:
        out.write(f"{corpus}\t{tool}\t{run}\t{seconds:.4f}\t{usage.ru_maxrss}\t{child.returncode}\n")
    sys.exit(child.returncode)


if __name__ == "__main__":
    main()
