#!/usr/bin/env python3
"""Writes a simulated panel for the mixed logit: each person answers several choice
tasks among TRAIN, BUS and CAR; the cost coefficient is negative lognormal and the
time coefficient normal over the persons, the constants are fixed.

    python3 make_panel.py PERSONS TASKS SEED > panel.csv

True values: constants 0.5 (TRAIN) and -0.3 (BUS); cost -exp(-0.5 + 0.4 xi);
time -1.0 + 0.6 xi (xi standard normal, one per person and coefficient).
Variables: 1 CONSTANT, 2 COST_TRAIN, 3 TIME_TRAIN, 4 COST_BUS, 5 TIME_BUS,
6 COST_CAR, 7 TIME_CAR, 8 PERSON; then the three choice fields.
"""
import math
import random
import sys

TRUE = {"asc_train": 0.5, "asc_bus": -0.3, "cost_mean": -0.5, "cost_spread": 0.4, "time_mean": -1.0,
        "time_spread": 0.6}


def main():
    persons, tasks, seed = (int(a) for a in sys.argv[1:4])
    rng = random.Random(seed)
    out = sys.stdout
    out.write("*\n")
    out.write("CONSTANT  COST_TRAINTIME_TRAINCOST_BUS  TIME_BUS  COST_CAR  TIME_CAR  PERSON\n")
    out.write("TRAIN     BUS       CAR\n")
    for n in range(persons):
        cost = -math.exp(TRUE["cost_mean"] + TRUE["cost_spread"] * rng.gauss(0, 1))
        time = TRUE["time_mean"] + TRUE["time_spread"] * rng.gauss(0, 1)
        for _ in range(tasks):
            costs = [round(rng.uniform(0.5, 3.0), 2) for _ in range(3)]
            times = [round(rng.uniform(0.2, 2.0), 2) for _ in range(3)]
            asc = [TRUE["asc_train"], TRUE["asc_bus"], 0.0]
            v = [asc[k] + cost * costs[k] + time * times[k] for k in range(3)]
            e = [math.exp(x) for x in v]
            u = rng.random() * sum(e)
            chosen = 0 if u < e[0] else (1 if u < e[0] + e[1] else 2)
            fields = [1, costs[0], times[0], costs[1], times[1], costs[2], times[2], n + 1]
            choice = [1 if k == chosen else 0 for k in range(3)]
            out.write(",".join(str(f) for f in fields + choice) + "\n")


if __name__ == "__main__":
    main()
