#!/usr/bin/env python3
"""The tables of bench/README.md ("Map queries", figures) from the logs of ab_rounds.

    bench/map_queries/summary.py DIR     # DIR holds round_R_A.log and round_R_B.log

Per run and as the median of the runs: our medians per zoom band, PostGIS's, and PostGIS's over
ours; the 95th percentiles over our own medians; per filter combination the medians of the runs
of our median, PostGIS's over ours and our 95th percentile over our median.
"""
import glob
import os
import re
import statistics
import sys

BANDS = ["06-09", "10-12", "13-15"]
FILTERS = ["none", "three categories", "open", "chains, no web site", "regions", "only new", "clients", "callbacks",
           "ten categories, open or client, web site", "a tag"]
NAMES = {"A": "before", "B": "this"}


def parse(path):
    bands, filters, section = {}, {}, None
    text = open(path).read()
    for line in text.splitlines():
        if line.startswith("per query and zoom band"):
            section = "band"
        elif line.startswith("ours against the peers"):
            section = "ratio"
        elif line.startswith("per filter combination"):
            section = "filter"
        cells = [c.strip() for c in line.split("|")]
        if section == "band" and len(cells) == 6 and cells[2].isdigit():
            bands[(cells[0], cells[1])] = (float(cells[3]), float(cells[4]))
        elif section == "filter" and len(cells) == 7 and cells[1].isdigit():
            filters[(cells[0], int(cells[1]), cells[2])] = tuple(float(x) for x in cells[3:])
    before = re.search(r"load average before: ([\d.]+)", text)
    after = re.search(r"load average after: +([\d.]+)", text)
    return bands, filters, (before.group(1) if before else "?", after.group(1) if after else "?")


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    runs = {}
    for path in sorted(glob.glob(os.path.join(sys.argv[1], "round_*_*.log"))):
        m = re.search(r"round_(\d+)_([AB])\.log$", path)
        parsed = parse(path)
        if m and parsed[0]:
            runs.setdefault(m.group(2), []).append((int(m.group(1)), parsed))
    if set(runs) != {"A", "B"}:
        sys.exit("no complete runs of both builds")
    med = statistics.median
    per_band = lambda f: " / ".join(f(b) for b in BANDS)
    print("| run | build | load | clusters | PostGIS | vs PostGIS | pins | PostGIS | vs PostGIS |")
    print("|---|---|---|---|---|---|---|---|---|")
    for rnd, side, (bands, _, load) in sorted((r, s, p) for s in runs for r, p in runs[s]):
        cols = []
        for kind in ("clusters", "pins"):
            cols += [per_band(lambda b: "%.3g" % bands[(kind, b)][0]),
                     per_band(lambda b: "%.3g" % bands[("PostGIS " + kind, b)][0]),
                     per_band(lambda b: "%.2fx" % (bands[("PostGIS " + kind, b)][0] / bands[(kind, b)][0]))]
        print("| %d | %s | %s → %s | %s |" % (rnd, NAMES[side], load[0], load[1], " | ".join(cols)))
    for side in ("A", "B"):
        all_bands = [p[0] for _, p in runs[side]]
        cols = []
        for kind in ("clusters", "pins"):
            cols += [per_band(lambda b: "%.3g" % med([x[(kind, b)][0] for x in all_bands])),
                     per_band(lambda b: "%.3g" % med([x[("PostGIS " + kind, b)][0] for x in all_bands])),
                     per_band(lambda b: "%.2fx" % med([x[("PostGIS " + kind, b)][0] / x[(kind, b)][0]
                                                        for x in all_bands]))]
        print("| median of the runs | %s | | %s |" % (NAMES[side], " | ".join(cols)))
    print()
    for side in ("A", "B"):
        all_bands = [p[0] for _, p in runs[side]]
        for kind in ("clusters", "pins"):
            print("95th percentile, median of the runs, %s, %s: %s ms, %s times our median (PostGIS %s ms)" % (
                NAMES[side], kind, per_band(lambda b: "%.3g" % med([x[(kind, b)][1] for x in all_bands])),
                per_band(lambda b: "%.1f" % med([x[(kind, b)][1] / x[(kind, b)][0] for x in all_bands])),
                per_band(lambda b: "%.3g" % med([x[("PostGIS " + kind, b)][1] for x in all_bands]))))
    print()
    for kind in ("clusters", "pins"):
        print("| %s | before: ms, vs PostGIS | this: ms, vs PostGIS | this: p95 / own median |" % kind)
        print("|---|---|---|---|")
        for k, name in enumerate(FILTERS):
            cols = []
            for side in ("A", "B"):
                cells = []
                for b in BANDS:
                    xs = [p[1][(kind, k, b)] for _, p in runs[side] if (kind, k, b) in p[1]]
                    cells.append((med([x[0] for x in xs]), med([x[2] for x in xs]), med([x[3] for x in xs]))
                                 if xs else None)
                cols.append(" / ".join("%.3g (%.2fx)" % c[:2] if c else "-" for c in cells))
                if side == "B":
                    cols.append(" / ".join("%.1f" % c[2] if c else "-" for c in cells))
            print("| %d %s | %s |" % (k, name, " | ".join(cols)))
        print()


main()
