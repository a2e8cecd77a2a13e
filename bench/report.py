#!/usr/bin/env python3
"""Turns the whole-process bench's rows into a Markdown table.

    report.py RESULTS CHECKS [REFERENCE]

RESULTS rows: corpus/mode tool run seconds max_rss_kib exit (from measure.py).
CHECKS rows: corpus/mode tool verdict (whether the output was what it must be).
Each program's time is given as min, median and max over the rounds, and its
median as a ratio to REFERENCE's (default okikae-cli) in the same corpus and
mode. The figures okikae-cli is held to follow, each a ratio of medians with
the min, median and max of the ratios within single rounds beside it: the
programs take turns within a round, so those ratios are the least disturbed
by a slow spell of the machine.
"""
import collections
import statistics
import sys

PEERS = ("sed", "perl", "sd")
# okikae-cli's median time at most this times the floor's.
FLOOR_LIMITS = {"small": 0.8, "large": 0.5, "sjis": 0.8}
# ... and at most this times the fastest peer's.
PEER_LIMITS = {"small": 1.0, "large": 0.7, "sjis": 0.8}
# Peak memory over the 64 MiB files before the batch was overlapped.
LARGE_PEAK_MIB = 131.6


def read_rows(path):
    with open(path) as f:
        return [line.rstrip("\n").split("\t") for line in f if line.strip()]


def collect(results):
    times = collections.defaultdict(dict)  # (corpus/mode, tool) -> {run: seconds}
    rss = collections.defaultdict(list)
    failed = collections.defaultdict(bool)
    for corpus, tool, run, seconds, rss_kib, code in read_rows(results):
        times[corpus, tool][run] = float(seconds)
        rss[corpus, tool].append(int(rss_kib) / 1024)
        failed[corpus, tool] |= code != "0"
    return times, rss, failed


def spread(values):
    return min(values), statistics.median(values), max(values)


def table(times, rss, failed, checks, reference):
    lines = ["| corpus | mode | program | min s | median s | max s | runs | ratio to " + reference +
             " | peak RSS MiB (median, max) | output |",
             "|---|---|---|---:|---:|---:|---:|---:|---:|---|"]
    for key in dict.fromkeys(c for c, _ in times):
        corpus, _, mode = key.partition("/")
        base = statistics.median(times.get((key, reference), {"": float("nan")}).values())
        for (c, tool), by_run in times.items():
            if c != key:
                continue
            low, mid, high = spread(list(by_run.values()))
            verdict = "exit != 0" if failed[c, tool] else checks.get((c, tool), "-")
            lines.append(f"| {corpus} | {mode} | {tool} | {low:.3f} | {mid:.3f} | {high:.3f} | {len(by_run)} | "
                         f"{mid / base:.2f} | {statistics.median(rss[c, tool]):.1f}, {max(rss[c, tool]):.1f} | "
                         f"{verdict} |")
    return "\n".join(lines)


def ratio_figure(times, key, ours, other):
    """The ratio of medians, and min/median/max of the ratios within a round."""
    mine, theirs = times[key, ours], times[key, other]
    of_medians = statistics.median(mine.values()) / statistics.median(theirs.values())
    per_round = [mine[r] / theirs[r] for r in mine if r in theirs]
    low, mid, high = spread(per_round)
    return of_medians, f"{of_medians:.2f} (within rounds: min {low:.2f}, median {mid:.2f}, max {high:.2f})"


def targets(times, rss, reference):
    out = []
    for key in dict.fromkeys(c for c, _ in times):
        corpus = key.partition("/")[0]
        if (key, reference) not in times:
            continue
        if (key, "floor") in times:
            value, text = ratio_figure(times, key, reference, "floor")
            limit = FLOOR_LIMITS.get(corpus)
            out.append(f"- {key}: {reference} / floor = {text}"
                       + (f" (target <= {limit}{'' if value <= limit else ', missed'})" if limit else ""))
        peers = [(statistics.median(times[key, p].values()), p) for p in PEERS if (key, p) in times]
        if peers:
            _, name = min(peers)
            value, text = ratio_figure(times, key, reference, name)
            limit = PEER_LIMITS.get(corpus)
            out.append(f"- {key}: {reference} / fastest peer ({name}) = {text}"
                       + (f" (target <= {limit}{'' if value <= limit else ', missed'})" if limit else ""))
        if corpus == "large":
            peak = max(rss[key, reference])
            out.append(f"- {key}: peak RSS of {reference} {peak:.1f} MiB (target <= {LARGE_PEAK_MIB})")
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
