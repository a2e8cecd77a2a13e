#!/usr/bin/env python3
"""Turns the whole-process bench's rows into a Markdown table.

    report.py RESULTS CHECKS [REFERENCE]

RESULTS rows: corpus tool run seconds max_rss_kib exit (from measure.py).
CHECKS rows: corpus tool verdict (whether the output was what it must be).
Each time is shown as a ratio to REFERENCE's median (default okikae-cli),
then the figures okikae-cli must reach are checked.
"""
import collections
import statistics
import sys

PEERS = ("sed", "perl", "sd")


def read_rows(path):
    with open(path) as f:
        return [line.rstrip("\n").split("\t") for line in f if line.strip()]


def collect(results):
    times = collections.defaultdict(list)
    rss = collections.defaultdict(int)
    failed = collections.defaultdict(bool)
    for corpus, tool, _run, seconds, rss_kib, code in read_rows(results):
        times[corpus, tool].append(float(seconds))
        rss[corpus, tool] = max(rss[corpus, tool], int(rss_kib))
        failed[corpus, tool] |= code != "0"
    return times, rss, failed


def table(times, rss, failed, checks, reference):
    corpora = list(dict.fromkeys(corpus for corpus, _ in times))
    lines = ["| corpus | program | median s | runs | ratio to " + reference + " | peak RSS MiB | output |",
             "|---|---|---:|---:|---:|---:|---|"]
    for corpus in corpora:
        base = statistics.median(times.get((corpus, reference), [float("nan")]))
        for (c, tool), values in times.items():
            if c != corpus:
                continue
            median = statistics.median(values)
            verdict = "exit != 0" if failed[c, tool] else checks.get((c, tool), "-")
            lines.append(f"| {c} | {tool} | {median:.3f} | {len(values)} | {median / base:.2f} | "
                         f"{rss[c, tool] / 1024:.1f} | {verdict} |")
    return "\n".join(lines)


def targets(times, rss, reference):
    out = []
    for corpus in dict.fromkeys(c for c, _ in times):
        ours = statistics.median(times[corpus, reference])
        if (corpus, "floor") in times:
            out.append(f"- {corpus}: {reference} / floor = {ours / statistics.median(times[corpus, 'floor']):.2f}"
                       " (target <= 1.15)")
        peers = [(statistics.median(times[corpus, p]), p) for p in PEERS if (corpus, p) in times]
        if peers:
            best, name = min(peers)
            limit = {"small": 1.0, "large": 0.7, "sjis": 0.8}.get(corpus)
            out.append(f"- {corpus}: {reference} / fastest peer ({name}) = {ours / best:.2f}"
                       + (f" (target <= {limit})" if limit else ""))
    if ("large", reference) in rss:
        out.append(f"- large: peak RSS of {reference} {rss['large', reference] / 1024:.1f} MiB"
                   " (target <= 2.5 x file + 32 MiB)")
    return "\n".join(out)


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    reference = sys.argv[3] if len(sys.argv) > 3 else "okikae-cli"
    times, rss, failed = collect(sys.argv[1])
    checks = {(c, t): v for c, t, v in read_rows(sys.argv[2])}
    print(table(times, rss, failed, checks, reference))
    print()
    print(targets(times, rss, reference))


if __name__ == "__main__":
    main()
