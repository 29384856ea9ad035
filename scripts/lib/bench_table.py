"""Prints Google Benchmark results as one Markdown table; bench/support/bench.h sets the labels."""

import json
import sys

NANOSECONDS = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}


def duration(nanoseconds):
    unit = max((u for u in NANOSECONDS if NANOSECONDS[u] <= nanoseconds), key=NANOSECONDS.get, default="ns")
    return f"{nanoseconds / NANOSECONDS[unit]:.4g} {unit}"


def rows(runs):
    # Google Benchmark appends its own options, such as "/iterations:1", to a name.
    def name_of(run):
        return "/".join(p for p in run["name"].split("/") if ":" not in p and not p.endswith("_time"))

    times = {name_of(run): run["real_time"] * NANOSECONDS[run["time_unit"]] for run in runs}
    for run in runs:
        name = name_of(run)
        if run.get("error_occurred"):
            sys.exit(f"{name}: {run['error_message']}")
        if "ratio_goal" in run:
            baseline, goal = run["label"], run["ratio_goal"]
            ratio = times[name] / times[baseline]
            yield (name, duration(times[name]), baseline, duration(times[baseline]), f"{ratio:.2f}",
                   f"{goal:.3g}" if goal else "", "missed" if goal and ratio > goal else "")
        if "growth_mib" in run:
            growth, goal = run["growth_mib"], run["growth_goal_mib"]
            yield (name, f"+{growth:.1f} MiB", "the idle process", "", "", f"{goal:g} MiB",
                   "missed" if growth > goal else "")


def main():
    table = [("benchmark", "measured", "baseline", "measured", "ratio", "goal", "")]
    for path in sys.argv[1:]:
        with open(path, encoding="utf-8") as results:
            table += rows(json.load(results)["benchmarks"])
    widths = [max(3, *map(len, column)) for column in zip(*table)]
    table.insert(1, ["-" * width for width in widths])
    for row in table:
        print("| " + " | ".join(map(str.ljust, row, widths)) + " |")


main()
