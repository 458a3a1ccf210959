#!/usr/bin/env python3
"""The simulated log-likelihood against the exact one, outside the program.

    python3 quadrature_check.py CHOICEFIT [WORKDIR]

Draws a panel (300 persons x 5 tasks, TRAIN/BUS/CAR, a fixed cost coefficient and a
normal time coefficient), runs CHOICEFIT on it with 2000 Halton draws per person, and
recomputes the log-likelihood at the program's estimates with the integral over the
normal coefficient done by 48-point Gauss-Hermite quadrature. The maximum of the exact
log-likelihood is found from there by one Newton step with the program's covariance
(the negative inverse Hessian) and the gradient of the exact log-likelihood by central
differences. Checks: |simulated - exact| < 0.05 at the estimates, and every estimate
within 0.05 standard errors of the exact maximum. Prints the figures; exits 1 when a
check fails.
"""
import json
import math
import os
import random
import subprocess
import sys
import tempfile

PERSONS, TASKS = 300, 5
TRUE = [0.5, -0.3, -0.6, -1.0, 0.8]  # constants TRAIN and BUS, cost, time mean, time spread

DECK = """quadrature.start
&MODEL NOPT=7, NLIST=0, NSTEP=500, EPSI=1.0D-10, WGHT=0.1,
       NVAX=8, NWT=1, NALT=3, NDV=3, NSV=1,1,0, NGV=2,
       INIT=0, NCON=0, NLAM=0, NFL=0,
       NPRINT=0, NELAST=0, NMRS=0, NRES=0, NCOR=0, NSCALE=0,
       NREAD={nread}, NPRED=0,
       NAMEVT='QUAD', NUMVT=31, NAMEDEP='MODE' /
ALTERNATIVE-SPECIFIC COLUMNS
1 1
2 1
3
GENERIC COLUMNS: COST, TIME
2 3
4 5
6 7
DISTRIBUTIONS
0 0 0 1
SPREADS
0 0 0 0.5
DRAWS
2000 1 0 8
LISTED DUMMIES
0
SOCIO-ECONOMIC VARIABLES
0
COST VARIABLE OF EACH ALTERNATIVE
2 4 6
DATA FILE
panel.csv
"""


def make_panel(path):
    rng = random.Random(31)
    rows = []
    with open(path, "w") as out:
        out.write("*\nCONSTANT  COST_TRAINTIME_TRAINCOST_BUS  TIME_BUS  COST_CAR  TIME_CAR  PERSON\n"
                  "TRAIN     BUS       CAR\n")
        for n in range(PERSONS):
            time = TRUE[3] + TRUE[4] * rng.gauss(0, 1)
            for _ in range(TASKS):
                cost = [round(rng.uniform(0.5, 3.0), 2) for _ in range(3)]
                tt = [round(rng.uniform(0.2, 2.0), 2) for _ in range(3)]
                v = [(TRUE[0], TRUE[1], 0.0)[k] + TRUE[2] * cost[k] + time * tt[k] for k in range(3)]
                e = [math.exp(x) for x in v]
                u = rng.random() * sum(e)
                chosen = 0 if u < e[0] else (1 if u < e[0] + e[1] else 2)
                out.write(",".join(str(f) for f in [1, cost[0], tt[0], cost[1], tt[1], cost[2], tt[2], n + 1] +
                                   [int(k == chosen) for k in range(3)]) + "\n")
                rows.append((n, cost, tt, chosen))
    return rows


def hermite_rule(count):
    """Nodes and weights of Gauss-Hermite quadrature (weight exp(-x^2)), by Newton's
    method on the orthonormal Hermite recurrence."""
    nodes, weights = [0.0] * count, [0.0] * count
    pim4 = math.pi ** -0.25
    z = 0.0
    for i in range((count + 1) // 2):
        if i == 0:
            z = math.sqrt(2 * count + 1) - 1.85575 * (2 * count + 1) ** (-1 / 6)
        elif i == 1:
            z -= 1.14 * count ** 0.426 / z
        elif i == 2:
            z = 1.86 * z - 0.86 * nodes[0]
        elif i == 3:
            z = 1.91 * z - 0.91 * nodes[1]
        else:
            z = 2 * z - nodes[i - 2]
        for _ in range(100):
            p1, p2 = pim4, 0.0
            for j in range(1, count + 1):
                p3 = p2
                p2 = p1
                p1 = z * math.sqrt(2 / j) * p2 - math.sqrt((j - 1) / j) * p3
            pp = math.sqrt(2 * count) * p2
            z1 = z
            z = z1 - p1 / pp
            if abs(z - z1) < 1e-15:
                break
        nodes[i], nodes[count - 1 - i] = z, -z
        weights[i] = weights[count - 1 - i] = 2 / (pp * pp)
    return nodes, weights


NODES, WEIGHTS = hermite_rule(48)


def exact_log_likelihood(theta, rows):
    asc_train, asc_bus, cost, mean, spread = theta
    total = 0.0
    persons = {}
    for n, c, t, chosen in rows:
        persons.setdefault(n, []).append((c, t, chosen))
    for tasks in persons.values():
        p = 0.0
        for x, w in zip(NODES, WEIGHTS):
            time = mean + spread * math.sqrt(2) * x
            product = 1.0
            for c, t, chosen in tasks:
                v = [asc_train + cost * c[0] + time * t[0], asc_bus + cost * c[1] + time * t[1],
                     cost * c[2] + time * t[2]]
                top = max(v)
                e = [math.exp(a - top) for a in v]
                product *= e[chosen] / sum(e)
            p += w * product
        total += math.log(p / math.sqrt(math.pi))
    return total


def main():
    binary = os.path.abspath(sys.argv[1])
    work = sys.argv[2] if len(sys.argv) > 2 else tempfile.mkdtemp(prefix="choicefit-quadrature-")
    os.makedirs(work, exist_ok=True)
    rows = make_panel(os.path.join(work, "panel.csv"))
    with open(os.path.join(work, "quadrature.in"), "w") as f:
        f.write(DECK.format(nread=PERSONS * TASKS))
    run = subprocess.run([binary], stdin=open(os.path.join(work, "quadrature.in")), cwd=work,
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if run.returncode != 0:
        print("choicefit failed:", run.stderr)
        return 1
    results = json.load(open(os.path.join(work, "Results31.json")))
    theta = [p["estimate"] for p in results["parameters"]]
    se = [p["std_error"] for p in results["parameters"]]
    covariance = results["covariance"]["matrix"]
    simulated = results["fit"]["log_likelihood"]["at_convergence"]
    exact = exact_log_likelihood(theta, rows)
    print(f"log-likelihood at the estimates: simulated {simulated:.6f}, exact {exact:.6f}, "
          f"difference {simulated - exact:+.6f}")
    ok = abs(simulated - exact) < 0.05
    gradient = []
    for j in range(len(theta)):
        h = 1e-5 * max(1.0, abs(theta[j]))
        up, down = list(theta), list(theta)
        up[j] += h
        down[j] -= h
        gradient.append((exact_log_likelihood(up, rows) - exact_log_likelihood(down, rows)) / (2 * h))
    for j in range(len(theta)):
        step = sum(covariance[j][m] * gradient[m] for m in range(len(theta)))
        distance = step / se[j]
        print(f"parameter {j + 1}: estimate {theta[j]:+.6f}, exact maximum {theta[j] + step:+.6f}, "
              f"difference {distance:+.4f} s.e.")
        ok = ok and abs(distance) < 0.05
    print("agrees" if ok else "DISAGREES")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
