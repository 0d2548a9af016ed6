#!/usr/bin/env python3
"""Draws the peer figures of one qf_bench run as one chart.

    bench/chart.py RESULTS.tsv [OUT.svg|OUT.png] [--title TEXT] [--summary]

RESULTS.tsv is what `qf_bench --results` writes: one line per comparison,
quarryflow's speed over a peer's (higher is better). The chart has one panel
per figure, bars per file, one colour per peer, each bar's target as a black
line across it; it needs matplotlib (Debian: python3-matplotlib). --summary
prints the same ratios as one Markdown table per panel (files by peers, a
missed target in bold), which needs nothing but Python.
"""

import argparse
import csv
import math
import sys
from collections import OrderedDict


def read_points(path):
    with open(path, newline="", encoding="utf-8") as f:
        rows = list(csv.DictReader(f, delimiter="\t"))
    points = []
    for row in rows:
        target = row["target"].strip()
        points.append({
            "panel": row["panel"],
            "file": row["file"],
            "peer": row["peer"],
            "ratio": float(row["ratio"]),
            "target": float(target) if target else None,
        })
    return points


def by_panel(points):
    panels = OrderedDict()
    for p in points:
        panels.setdefault(p["panel"], []).append(p)
    return panels


def print_summary(points):
    for panel, ps in by_panel(points).items():
        files = list(OrderedDict.fromkeys(p["file"] for p in ps))
        peers = list(OrderedDict.fromkeys(p["peer"] for p in ps))
        cells = {(p["file"], p["peer"]): p for p in ps}
        print("\n#### %s (quarryflow / peer; target in brackets)\n" % panel)
        print("| file | " + " | ".join(peers) + " |")
        print("|---|" + "---:|" * len(peers))
        for f in files:
            row = []
            for peer in peers:
                p = cells.get((f, peer))
                if p is None:
                    row.append("")
                    continue
                text = "%.2f" % p["ratio"]
                if p["target"] is not None:
                    text += " (%g)" % p["target"]
                    if p["ratio"] < p["target"]:
                        text = "**" + text + "**"
                row.append(text)
            print("| " + f + " | " + " | ".join(row) + " |")


def draw(points, output, title):
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        sys.exit("chart.py: matplotlib is missing (Debian: python3-matplotlib)")

    panels = by_panel(points)
    peers = OrderedDict((p["peer"], None) for p in points)
    palette = plt.get_cmap("tab10").colors
    colour = {peer: palette[i % len(palette)] for i, peer in enumerate(peers)}

    plt.rcParams["svg.fonttype"] = "none"  # text stays text: a smaller file
    files_most = max(len({p["file"] for p in ps}) for ps in panels.values())
    fig, axes = plt.subplots(len(panels), 1, squeeze=False,
                             figsize=(max(10.0, 0.55 * files_most + 3.0),
                                      3.6 * len(panels) + 1.0))
    for ax, (panel, ps) in zip(axes[:, 0], panels.items()):
        files = list(OrderedDict.fromkeys(p["file"] for p in ps))
        here = list(OrderedDict.fromkeys(p["peer"] for p in ps))
        width = 0.8 / len(here)
        for j, peer in enumerate(here):
            for p in ps:
                if p["peer"] != peer:
                    continue
                x = files.index(p["file"]) - 0.4 + (j + 0.5) * width
                ax.bar(x, p["ratio"], width, color=colour[peer])
                if p["target"] is not None:
                    ax.hlines(p["target"], x - width / 2, x + width / 2,
                              colors="black", linewidth=1.6)
        ax.axhline(1.0, color="grey", linewidth=0.6, linestyle=":")
        ax.set_yscale("log", base=2)
        ratios = [p["ratio"] for p in ps] + [p["target"] for p in ps
                                              if p["target"] is not None]
        low = 2.0 ** math.floor(math.log2(max(min(ratios), 1e-3)))
        high = 2.0 ** math.ceil(math.log2(max(ratios) * 1.05))
        ax.set_ylim(low, high)
        ticks = []
        t = low
        while t <= high:
            ticks.append(t)
            t *= 2.0
        ax.set_yticks(ticks)
        ax.set_yticklabels(["%g" % t for t in ticks])
        ax.set_xticks(range(len(files)))
        ax.set_xticklabels(files, rotation=35, ha="right", fontsize=7)
        ax.set_xlim(-0.6, len(files) - 0.4)
        ax.set_title(panel, fontsize=10, loc="left")
        ax.set_ylabel("quarryflow / peer")

    handles = [plt.Rectangle((0, 0), 1, 1, color=colour[p]) for p in peers]
    handles.append(plt.Line2D([0], [0], color="black", linewidth=1.6))
    rows = math.ceil(len(handles) / 4)
    top = 1.0 - (0.35 + 0.16 * rows) / fig.get_figheight()
    fig.suptitle(title, y=1.0 - 0.12 / fig.get_figheight(), fontsize=11,
                 va="top")
    fig.legend(handles, list(peers) + ["target"], loc="upper center",
               bbox_to_anchor=(0.5, 1.0 - 0.35 / fig.get_figheight()),
               ncol=min(4, len(handles)), fontsize=8, frameon=False)
    fig.tight_layout(rect=(0, 0, 1, top))
    # No date in the file, so that a chart drawn again from the same
    # results is the same file.
    fig.savefig(output, metadata={"Date": None} if output.endswith(".svg")
                else None)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("results")
    parser.add_argument("output", nargs="?")
    parser.add_argument("--title", default="quarryflow against its peers")
    parser.add_argument("--summary", action="store_true")
    args = parser.parse_args()

    points = read_points(args.results)
    if not points:
        sys.exit("chart.py: no results in " + args.results)
    if args.summary:
        print_summary(points)
    if args.output:
        draw(points, args.output, args.title)


if __name__ == "__main__":
    main()
