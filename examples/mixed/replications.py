#!/usr/bin/env python3
"""Standard errors against the spread of the estimates over repeated samples.

    python3 replications.py CHOICEFIT [REPLICATIONS] [PERSONS] [DRAWS]

Draws REPLICATIONS panels (default 20) of PERSONS persons (default 300) x 8 tasks from
make_panel.py's true values with different seeds, fits each with DRAWS Halton draws
(default 100), and prints per parameter the mean estimate, the standard deviation of
the estimates over the samples, the mean reported standard error (Hessian) and the
ratio of the two. With 20 samples the standard deviation itself is uncertain by about
16 %.
"""
import json
import math
import os
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def main():
    binary = os.path.abspath(sys.argv[1])
    replications = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    persons = int(sys.argv[3]) if len(sys.argv) > 3 else 300
    draws = int(sys.argv[4]) if len(sys.argv) > 4 else 100
    deck = open(os.path.join(HERE, "mixed.in")).read()
    deck = deck.replace("NREAD=1800", f"NREAD={persons * 8}").replace("200 1 0 8", f"{draws} 1 0 8")
    estimates, errors, names = [], [], []
    with tempfile.TemporaryDirectory(prefix="choicefit-replications-") as work:
        for r in range(replications):
            with open(os.path.join(work, "panel.csv"), "w") as data:
                subprocess.run([sys.executable, os.path.join(HERE, "make_panel.py"), str(persons), "8", str(1000 + r)],
                               stdout=data, check=True)
            run = subprocess.run([binary], input=deck, cwd=work, text=True, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.PIPE)
            if run.returncode != 0:
                print("run failed:", run.stderr)
                return 1
            result = json.load(open(os.path.join(work, "Results27.json")))
            values = [p["estimate"] for p in result["parameters"]]
            values[4:] = [abs(v) for v in values[4:]]  # a spread may come out with either sign
            estimates.append(values)
            errors.append([p["std_error"] for p in result["parameters"]])
            # One line per sample as it comes, so that an interrupted series still counts.
            print("sample", r, " ".join(f"{v:.6f}" for v in values), "|",
                  " ".join(f"{e:.6f}" for e in errors[-1]), flush=True)
            names = [p["name"] for p in result["parameters"]]
    truth = [0.5, -0.3, -0.5, -1.0, 0.4, 0.6]
    print(f"{replications} samples of {persons} persons x 8 tasks, {draws} Halton draws")
    print(f"{'parameter':32s} {'truth':>8s} {'mean':>8s} {'sd':>8s} {'mean se':>8s} {'se/sd':>6s}")
    for j, name in enumerate(names):
        column = [e[j] for e in estimates]
        sd = statistics.stdev(column)
        se = statistics.mean(e[j] for e in errors)
        print(f"{name:32s} {truth[j]:8.3f} {statistics.mean(column):8.3f} {sd:8.4f} {se:8.4f} {se / sd:6.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
