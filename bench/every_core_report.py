#!/usr/bin/env python3
"""Turns the every-core bench's rows into its tables.

    every_core_report.py RESULTS CHECKS

RESULTS rows: key program round seconds max_rss_kib exit (from measure.py),
the key "place/corpus" for a run on every core and "place/corpus/k=K" for one
under taskset on K cores. CHECKS rows: key program verdict.

Each cell is the median, min and max of the rounds' seconds. The ratios are of
medians, with the median (min-max) of the same ratio within single rounds
beside them: the programs take turns within a round, so those are the least
disturbed by a slow spell of the machine. The fastest peer is the one of sed,
perl and sd with the least median in that row.
"""
import collections
import statistics
import sys

from report import collect, read_rows, spread

PROGRAMS = ("okikae-cli", "sed", "perl", "sd", "floor", "floor-P")
PEERS = ("sed", "perl", "sd")
OURS = "okikae-cli"


def cell(by_run):
    if not by_run:
        return "-"
    low, mid, high = spread(list(by_run.values()))
    return f"{mid:.3f} ({low:.3f}-{high:.3f})"


def ratio(mine, theirs):
    per_round = [mine[r] / theirs[r] for r in mine if r in theirs]
    if not per_round:
        return "-"
    low, mid, high = spread(per_round)
    of_medians = statistics.median(mine.values()) / statistics.median(theirs.values())
    return f"{of_medians:.2f} ({mid:.2f}, {low:.2f}-{high:.2f})"


def fastest_peer(times, key):
    peers = [(statistics.median(times[key, p].values()), p) for p in PEERS if (key, p) in times]
    return min(peers)[1] if peers else None


def table(times, keys, label):
    programs = [p for p in PROGRAMS if any((key, p) in times for key in keys)]
    lines = [f"| {label} | " + " | ".join(programs) + " | okikae / fastest peer | okikae / floor-P |",
             "|---|" + "---:|" * (len(programs) + 2)]
    for key in keys:
        row = [cell(times.get((key, p), {})) for p in programs]
        mine = times.get((key, OURS), {})
        peer = fastest_peer(times, key)
        row.append(f"{ratio(mine, times[key, peer])} {peer}" if peer and mine else "-")
        row.append(ratio(mine, times[key, "floor-P"]) if mine and (key, "floor-P") in times else "-")
        lines.append(f"| {key} | " + " | ".join(row) + " |")
    return "\n".join(lines)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    times, rss, failed = collect(sys.argv[1])
    checks = read_rows(sys.argv[2])
    keys = list(dict.fromkeys(key for key, _ in times))
    whole = [key for key in keys if "/k=" not in key]
    scaled = [key for key in keys if "/k=" in key]
    print("Seconds: median (min-max) of the rounds; ratios: of medians (within rounds: median, min-max).")
    if whole:
        print()
        print(table(times, whole, "every core"))
    if scaled:
        print()
        print(table(times, scaled, "taskset, K cores"))
    peaks = [(key, max(rss[key, OURS])) for key in keys if "/large" in key and (key, OURS) in rss]
    if peaks:
        print()
        for key, peak in peaks:
            print(f"- {key}: peak RSS of {OURS} {peak:.1f} MiB (the largest of its rounds)")
    print()
    wrong = [f"- {key} {program}: {verdict}" for key, program, verdict in checks if verdict != "correct"]
    wrong += [f"- {key} {program}: exit status not 0" for (key, program), bad in failed.items() if bad]
    checked = collections.Counter(verdict == "correct" for _, _, verdict in checks)
    print(f"Outputs checked byte for byte in the first round: {checked[True]} correct, "
          f"{checked[False]} not." + ("" if not wrong else "\n" + "\n".join(wrong)))


if __name__ == "__main__":
    main()
