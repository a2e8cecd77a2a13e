#!/usr/bin/env python3
"""Times one command for the whole-process bench and appends a row to a TSV.

    measure.py RESULTS CORPUS TOOL RUN FOLDER [NAME=VALUE...] -- COMMAND [ARG...]

Runs COMMAND in FOLDER, with the NAME=VALUE settings added to its environment
(no extra process between the timer and the command), and appends "corpus tool run seconds max_rss_kib exit"
to RESULTS. The peak memory is the command's own, taken by GNU time: a child
forked from this script would count the script's own memory as well.
Exits with the command's status.
"""
import os
import subprocess
import sys
import tempfile
import time


def main():
    if "--" not in sys.argv[6:]:
        sys.exit(__doc__)
    results, corpus, tool, run, folder = sys.argv[1:6]
    end_of_settings = sys.argv.index("--", 6)
    settings = sys.argv[6:end_of_settings]
    command = sys.argv[end_of_settings + 1:]
    if not command or not all("=" in setting for setting in settings):
        sys.exit(__doc__)
    environment = dict(os.environ)
    environment.update(setting.split("=", 1) for setting in settings)
    with tempfile.NamedTemporaryFile("r") as rss_file:
        start = time.perf_counter()
        code = subprocess.call(["/usr/bin/time", "-q", "-f", "%M", "-o", rss_file.name] + command, cwd=folder, env=environment)
        seconds = time.perf_counter() - start
        rss_kib = int(rss_file.read().strip() or 0)
    with open(results, "a") as out:
        out.write(f"{corpus}\t{tool}\t{run}\t{seconds:.4f}\t{rss_kib}\t{code}\n")
    sys.exit(code)


if __name__ == "__main__":
    main()
