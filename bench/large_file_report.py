#!/usr/bin/env python3
"""Turns the large-file bench's rows into a Markdown table.

    large_file_report.py RESULTS CHECKS

RESULTS rows: label tool run seconds max_rss_kib exit (from measure.py), one
label for the whole file. CHECKS rows: label tool verdict. Each program's time
is given as min, median and max over the rounds, its peak memory as the
median and max, and its ratio to the floor as the median (min-max) of the
ratios within single rounds: the programs take turns within a round, so a slow
spell of the machine weighs on both sides of each ratio alike.
"""
import statistics
import sys

from report import collect, read_rows, spread


def floor_ratio(by_run, floor_by_run):
    per_round = [by_run[r] / floor_by_run[r] for r in by_run if r in floor_by_run]
    if not per_round:
        return "-"
    low, mid, high = spread(per_round)
    return f"{mid:.2f} ({low:.2f}-{high:.2f})"


def table(times, rss, failed, checks):
    lines = ["| program | min s | median s | max s | runs | peak RSS MiB (median, max) | "
             "program/floor, median of rounds (min-max) | output |",
             "|---|---:|---:|---:|---:|---:|---:|---|"]
    floors = {label: by_run for (label, tool), by_run in times.items() if tool == "floor"}
    for (label, tool), by_run in times.items():
        low, mid, high = spread(list(by_run.values()))
        ratio = floor_ratio(by_run, floors[label]) if label in floors else "-"
        verdict = "exit != 0" if failed[label, tool] else checks.get((label, tool), "-")
        lines.append(f"| {tool} | {low:.3f} | {mid:.3f} | {high:.3f} | {len(by_run)} | "
                     f"{statistics.median(rss[label, tool]):.1f}, {max(rss[label, tool]):.1f} | "
                     f"{ratio} | {verdict} |")
    return "\n".join(lines)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    times, rss, failed = collect(sys.argv[1])
    checks = {(label, tool): verdict for label, tool, verdict in read_rows(sys.argv[2])}
    print(table(times, rss, failed, checks))


if __name__ == "__main__":
    main()
