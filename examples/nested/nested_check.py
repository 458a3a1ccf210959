#!/usr/bin/env python3
"""An independent fit of the nested logit of nested.in, in plain Python.

Model (the same as nested.in): AIR alone in nest 1 (coefficient fixed at 1),
TRAIN, BUS and CAR in nest 2 with coefficient l; utilities
  V(AIR)   = a_air + b_hinc HINC + b_gc GC_AIR + b_ttme TTME_AIR
  V(TRAIN) = a_train + b_gc GC_TRAIN + b_ttme TTME_TRAIN
  V(BUS)   = a_bus + b_gc GC_BUS + b_ttme TTME_BUS
  V(CAR)   = b_gc GC_CAR + b_ttme TTME_CAR
and P(i) = exp(V(i)/l) S^(l - 1) / (exp(V(AIR)) + S^l) in nest 2, S the sum of
exp(V(j)/l) over TRAIN, BUS and CAR; P(AIR) = exp(V(AIR)) / (exp(V(AIR)) + S^l).

The log-likelihood is maximised here by a damped Newton-Raphson with derivatives
from central differences, from the logit point (l = 1, betas 0), with nothing taken
from the program. Then, with Results7.json of a run of nested.in in this folder,
the script compares: the program's log-likelihood at convergence with the one
found here, and with the one computed here at the program's own estimates (both
to 1e-6); and the program's standard errors with those from the inverse of minus
the Hessian taken here by central differences (to 1e-4 relative).

  choicefit < nested.in > nested.report
  python3 nested_check.py            # exit status 0 when everything agrees

Standard library only.
"""
import json
import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def read_travelmode(path):
    """Observations of 23 values: 19 variables, then the 4 choice fields."""
    with open(path) as f:
        lines = f.read().splitlines()[5:]  # layout, 3 lines of 19 names, 4 alternative names
    values = []
    for line in lines:
        values.extend(float(line[i:i + 10]) for i in range(0, len(line.rstrip()), 10))
    return [values[i:i + 23] for i in range(0, len(values), 23)]


def utilities(b, v):
    a_air, b_hinc, a_train, a_bus, b_gc, b_ttme = b
    return [
        a_air + b_hinc * v[17] + b_gc * v[2] + b_ttme * v[1],
        a_train + b_gc * v[6] + b_ttme * v[5],
        a_bus + b_gc * v[10] + b_ttme * v[9],
        b_gc * v[14] + b_ttme * v[13],
    ]


def log_likelihood(theta, data):
    """theta: the six betas in the program's order, then the nest coefficient."""
    b, lam = theta[:6], theta[6]
    if lam <= 0:
        return -math.inf
    total = 0.0
    for v in data:
        u = utilities(b, v)
        top = max(u[1:]) / lam
        s = sum(math.exp(x / lam - top) for x in u[1:])
        log_s = top + math.log(s)  # ln S
        log_nest = lam * log_s     # ln S^l
        m = max(u[0], log_nest)
        log_denominator = m + math.log(math.exp(u[0] - m) + math.exp(log_nest - m))
        choice = v[19:23]
        for k in range(4):
            if choice[k] <= 0:
                continue
            log_n = u[0] if k == 0 else u[k] / lam + (lam - 1) * log_s
            total += v[0] * choice[k] * (log_n - log_denominator)  # weight: CONSTANT (NWT = 1)
    return total


def gradient_and_hessian(f, x):
    n = len(x)
    h = [1e-4 * max(1.0, abs(xi)) for xi in x]

    def at(dx):
        return f([xi + di for xi, di in zip(x, dx)])

    f0 = f(x)
    g = [0.0] * n
    H = [[0.0] * n for _ in range(n)]
    for i in range(n):
        e = [0.0] * n
        e[i] = h[i]
        fp, fm = at(e), at([-d for d in e])
        g[i] = (fp - fm) / (2 * h[i])
        H[i][i] = (fp - 2 * f0 + fm) / (h[i] * h[i])
    for i in range(n):
        for j in range(i):
            e = [0.0] * n
            e[i], e[j] = h[i], h[j]
            epm = [0.0] * n
            epm[i], epm[j] = h[i], -h[j]
            fpp, fmm = at(e), at([-d for d in e])
            fpm, fmp = at(epm), at([-d for d in epm])
            H[i][j] = H[j][i] = (fpp - fpm - fmp + fmm) / (4 * h[i] * h[j])
    return f0, g, H


def solve(A, b):
    """Gaussian elimination with partial pivoting."""
    n = len(b)
    M = [row[:] + [bi] for row, bi in zip(A, b)]
    for c in range(n):
        p = max(range(c, n), key=lambda r: abs(M[r][c]))
        M[c], M[p] = M[p], M[c]
        for r in range(c + 1, n):
            factor = M[r][c] / M[c][c]
            for k in range(c, n + 1):
                M[r][k] -= factor * M[c][k]
    x = [0.0] * n
    for r in range(n - 1, -1, -1):
        x[r] = (M[r][n] - sum(M[r][k] * x[k] for k in range(r + 1, n))) / M[r][r]
    return x


def maximise(f, x):
    """Newton-Raphson, damped Levenberg-Marquardt style where -H is not positive
    definite or the full step does not raise f: solve (-H + mu I) s = g."""
    mu = 0.0
    for _ in range(200):
        f0, g, H = gradient_and_hessian(f, x)
        n = len(x)
        while True:
            A = [[-H[i][j] + (mu if i == j else 0.0) for j in range(n)] for i in range(n)]
            step = solve(A, g)
            trial = [xi + si for xi, si in zip(x, step)]
            f1 = f(trial)
            ascent = sum(gi * si for gi, si in zip(g, step)) > 0
            if ascent and f1 >= f0:
                break
            mu = max(2 * mu, 1e-3 * max(abs(H[i][i]) for i in range(n)))
            if mu > 1e12:
                return x, f0
        x = trial
        mu /= 10
        if mu < 1e-12:
            mu = 0.0
        if max(abs(s) / max(1.0, abs(xi)) for s, xi in zip(step, x)) < 1e-10 or abs(f1 - f0) < 1e-13:
            break
    return x, f(x)


def main():
    data = read_travelmode(os.path.join(HERE, "travelmode.dat"))
    assert len(data) == 210, len(data)
    f = lambda theta: log_likelihood(theta, data)
    estimate, best = maximise(f, [0.0] * 6 + [1.0])
    names = ["AIR constant", "HINC (AIR)", "TRAIN constant", "BUS constant", "GC", "TTME", "nest 2 coefficient"]
    print("independent fit: log-likelihood %.10f" % best)
    for name, value in zip(names, estimate):
        print("  %-20s %14.7f" % (name, value))

    results = os.path.join(HERE, "Results7.json")
    if not os.path.exists(results):
        print("no Results7.json here: run choicefit < nested.in first to compare")
        return 0
    with open(results) as r:
        run = json.load(r)
    program_ll = run["fit"]["log_likelihood"]["at_convergence"]
    program_x = [p["estimate"] for p in run["parameters"]]
    at_program = f(program_x)
    ok = True
    for what, difference in (("the program's log-likelihood against the independent maximum", program_ll - best),
                             ("the log-likelihood computed here at the program's estimates", program_ll - at_program)):
        agrees = abs(difference) <= 1e-6
        ok = ok and agrees
        print("%s: %s (difference %.2e)" % (what, "agrees" if agrees else "DIFFERS", difference))
    # Standard errors from the inverse of minus the Hessian, here at the program's estimates.
    _, _, H = gradient_and_hessian(f, program_x)
    n = len(program_x)
    minus_h = [[-h for h in row] for row in H]
    errors = []
    for i in range(n):
        unit = [1.0 if j == i else 0.0 for j in range(n)]
        errors.append(math.sqrt(solve(minus_h, unit)[i]))
    program_errors = [p["std_error"] for p in run["parameters"]]
    print("%-22s %14s %14s %14s %14s" % ("", "estimate here", "program", "s.e. here", "program"))
    for name, mine, theirs, se, program_se in zip(names, estimate, program_x, errors, program_errors):
        agrees = abs(se - program_se) <= 1e-4 * se
        ok = ok and agrees
        print("  %-20s %14.7f %14.7f %14.7f %14.7f%s" % (name, mine, theirs, se, program_se,
                                                       "" if agrees else "  DIFFERS"))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
