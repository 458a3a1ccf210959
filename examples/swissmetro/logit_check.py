#!/usr/bin/env python3
"""An independent fit of logit.model on the Swissmetro file as distributed, in plain Python.

The usual sample and variables, written here from their definition and nothing
else: rows with PURPOSE 1 or 3 and CHOICE not 0; times and costs divided by 100;
the train and Swissmetro costs 0 for GA = 1; the train and car available where
TRAIN_AV and CAR_AV are 1 and SP is not 0, the Swissmetro where SM_AV is 1.
  V(TRAIN) = ASC_TRAIN + B_TIME TRAIN_TT/100 + B_COST TRAIN_COST
  V(SM)    =             B_TIME SM_TT/100    + B_COST SM_COST
  V(CAR)   = ASC_CAR   + B_TIME CAR_TT/100   + B_COST CAR_CO/100
The log-likelihood is maximised by Newton-Raphson with the logit's analytic
gradient and Hessian, from 0; the standard errors are the square roots of the
diagonal of the inverse of minus the Hessian.

Then, with Results1.json of a run of logit.model in the folder given (default:
this one), compares the log-likelihood (to 1e-6), the estimates (to 1e-6
relative) and the standard errors (to 1e-4 relative).

  choicefit --refine logit.model > logit.report
  python3 logit_check.py [FOLDER]   # exit status 0 when everything agrees

Standard library only.
"""
import json
import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
NAMES = ["ASC_TRAIN", "ASC_CAR", "B_TIME", "B_COST"]


def read_sample(path):
    with open(path) as f:
        header = f.readline().split()
        rows = [dict(zip(header, map(float, line.split()))) for line in f if line.strip()]
    sample = []
    for r in rows:
        if r["PURPOSE"] not in (1, 3) or r["CHOICE"] == 0:
            continue
        free = r["GA"] == 1
        x = {  # per alternative: the data of ASC_TRAIN, ASC_CAR, B_TIME, B_COST
            0: [1, 0, r["TRAIN_TT"] / 100, 0 if free else r["TRAIN_CO"] / 100],
            1: [0, 0, r["SM_TT"] / 100, 0 if free else r["SM_CO"] / 100],
            2: [0, 1, r["CAR_TT"] / 100, r["CAR_CO"] / 100],
        }
        available = [r["TRAIN_AV"] == 1 and r["SP"] != 0, r["SM_AV"] == 1, r["CAR_AV"] == 1 and r["SP"] != 0]
        alternatives = [k for k in range(3) if available[k]]
        sample.append(([x[k] for k in alternatives], alternatives.index(int(r["CHOICE"]) - 1)))
    return sample


def derivatives(sample, beta):
    n = len(beta)
    ll, g, h = 0.0, [0.0] * n, [[0.0] * n for _ in range(n)]
    for xs, chosen in sample:
        v = [sum(b * xi for b, xi in zip(beta, x)) for x in xs]
        top = max(v)
        e = [math.exp(vi - top) for vi in v]
        s = sum(e)
        p = [ei / s for ei in e]
        ll += v[chosen] - top - math.log(s)
        mean = [sum(p[k] * xs[k][i] for k in range(len(xs))) for i in range(n)]
        for i in range(n):
            g[i] += xs[chosen][i] - mean[i]
            for j in range(n):
                h[i][j] -= sum(p[k] * (xs[k][i] - mean[i]) * (xs[k][j] - mean[j]) for k in range(len(xs)))
    return ll, g, h


def solve(a, b):
    n = len(b)
    m = [row[:] + [b[i]] for i, row in enumerate(a)]
    for c in range(n):
        pivot = max(range(c, n), key=lambda r: abs(m[r][c]))
        m[c], m[pivot] = m[pivot], m[c]
        for r in range(n):
            if r != c:
                f = m[r][c] / m[c][c]
                m[r] = [x - f * y for x, y in zip(m[r], m[c])]
    return [m[i][n] / m[i][i] for i in range(n)]


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else HERE
    sample = read_sample(os.path.join(HERE, "swissmetro.dat"))
    beta = [0.0] * 4
    for _ in range(50):
        ll, g, h = derivatives(sample, beta)
        step = solve([[-x for x in row] for row in h], g)
        beta = [b + s for b, s in zip(beta, step)]
        if max(abs(s) for s in step) < 1e-12:
            break
    ll, g, h = derivatives(sample, beta)
    covariance = [solve([[-x for x in row] for row in h], [1.0 if i == j else 0.0 for i in range(4)]) for j in range(4)]
    se = [math.sqrt(covariance[i][i]) for i in range(4)]
    print(f"observations {len(sample)}, log-likelihood {ll:.10f}")
    for name, b, s in zip(NAMES, beta, se):
        print(f"  {name:10s} {b: .10f} ({s:.10f})")

    with open(os.path.join(folder, "Results1.json")) as f:
        results = json.load(f)
    program = {}
    for p in results["parameters"]:
        alternatives = [a["alternative"] for a in p["alternatives"]]
        if p["kind"] == "specific":
            name = "ASC_TRAIN" if alternatives == ["TRAIN"] else "ASC_CAR"
        else:
            name = p["alternatives"][0]["variable"]
        program[name] = (p["estimate"], p["std_error"])
    failures = []
    program_ll = results["fit"]["log_likelihood"]["at_convergence"]
    if abs(program_ll - ll) > 1e-6:
        failures.append(f"log-likelihood {program_ll} against {ll}")
    for name, b, s in zip(NAMES, beta, se):
        got_b, got_s = program[name]
        if abs(got_b - b) > 1e-6 * abs(b):
            failures.append(f"{name}: estimate {got_b} against {b}")
        if abs(got_s - s) > 1e-4 * s:
            failures.append(f"{name}: standard error {got_s} against {s}")
    for failure in failures:
        print("DIFFERS:", failure)
    print("agrees" if not failures else f"{len(failures)} differences")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
