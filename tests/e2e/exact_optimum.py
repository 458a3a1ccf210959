#!/usr/bin/env python3
"""Exact maximum-likelihood optima of two example models, for the --refine tests.

Written from the model formulas alone and sharing nothing with the program: the
data are parsed here, the log-likelihood, its gradient and its Hessian are derived
by hand below, and Newton's method runs in 40-digit decimal arithmetic until the
largest gradient entry is below 1e-20, so the printed digits are exact.

  utility      V_k = sum_j b_j X_kj  (X_kj a Box-Cox transform where the column has one)
  Box-Cox      T(x, l) = (x^l - 1) / l, T = 0 for x <= 0
               dT/dl = (x^l ln x - T) / l,  d2T/dl2 = (x^l (ln x)^2 - 2 dT/dl) / l
  log-lik.     LL = sum_t w_t sum_k d_k (V_k - ln sum_m exp V_m), available k, m only
  gradient     sum_t w_t sum_k (d_k - D P_k) dV_k,   D = sum_k d_k
  Hessian      sum_t w_t [sum_k (d_k - D P_k) d2V_k - D (sum_k P_k dV_k dV_k' - Vbar Vbar')]
               Vbar = sum_k P_k dV_k

Standard errors: square roots of the diagonal of the inverse of minus the Hessian.

Usage: exact_optimum.py travelmode|boxcox  (run from the repository's root). Prints
one line per parameter: estimate and standard error with 17 significant digits.
"""
import sys
from decimal import Decimal, getcontext

getcontext().prec = 40


def read_observations(path, nvax, nalt):
    """The observations of a data file whose fields are separated by blanks."""
    with open(path) as f:
        lines = f.read().splitlines()
    # Layout line, the variable names (8 a line), the alternative names (8 a line).
    skip = 1 + (nvax + 7) // 8 + (nalt + 7) // 8
    values = [v for line in lines[skip:] for v in line.split()]
    per = nvax + nalt
    out = []
    for i in range(len(values) // per):
        rec = [Decimal(v) for v in values[i * per:(i + 1) * per]]
        out.append((rec[:nvax], rec[nvax:]))
    return out


def box_cox(x, lam):
    """T, dT/dl and d2T/dl2 of the transform of x."""
    if x <= 0:
        return Decimal(0), Decimal(0), Decimal(0)
    ln = x.ln()
    p = (lam * ln).exp()
    t = (p - 1) / lam
    t1 = (p * ln - t) / lam
    t2 = (p * ln * ln - 2 * t1) / lam
    return t, t1, t2


class Model:
    """columns[k] lists, per parameter j, the 1-based variable of column j in
    alternative k (0: none); group[j] is the lambda group (0: none); the lambdas are
    the parameters after the betas."""

    def __init__(self, observations, columns, groups, weight_var, nbeta, nlam):
        self.obs = observations
        self.columns = columns
        self.groups = groups
        self.weight_var = weight_var
        self.nbeta = nbeta
        self.n = nbeta + nlam

    def derivatives(self, theta):
        n, nb = self.n, self.nbeta
        ll = Decimal(0)
        g = [Decimal(0)] * n
        h = [[Decimal(0)] * n for _ in range(n)]
        for var, choice in self.obs:
            w = var[self.weight_var - 1]
            avail = [k for k in range(len(self.columns)) if choice[k] >= 0]
            dv = {}   # k -> first derivatives of V_k
            d2v = {}  # k -> {(a, b): second derivative}
            v = {}
            for k in avail:
                vk = Decimal(0)
                first = [Decimal(0)] * n
                second = {}
                for j in range(nb):
                    a = self.columns[k][j]
                    if a == 0:
                        continue
                    x = var[a - 1]
                    gr = self.groups[j]
                    if gr == 0:
                        vk += theta[j] * x
                        first[j] += x
                    else:
                        lpos = nb + gr - 1
                        t, t1, t2 = box_cox(x, theta[lpos])
                        vk += theta[j] * t
                        first[j] += t
                        first[lpos] += theta[j] * t1
                        second[(j, lpos)] = second.get((j, lpos), Decimal(0)) + t1
                        second[(lpos, lpos)] = second.get((lpos, lpos), Decimal(0)) + theta[j] * t2
                v[k], dv[k], d2v[k] = vk, first, second
            top = max(v.values())
            e = {k: (v[k] - top).exp() for k in avail}
            s = sum(e.values())
            p = {k: e[k] / s for k in avail}
            dsum = sum(choice[k] for k in avail)
            ll += w * sum(choice[k] * (v[k] - top - s.ln()) for k in avail)
            vbar = [sum(p[k] * dv[k][a] for k in avail) for a in range(n)]
            for k in avail:
                r = choice[k] - dsum * p[k]
                for a in range(n):
                    g[a] += w * r * dv[k][a]
                for (a, b), val in d2v[k].items():
                    h[a][b] += w * r * val
                    if a != b:
                        h[b][a] += w * r * val
                for a in range(n):
                    if dv[k][a] == 0:
                        continue
                    pa = w * dsum * p[k] * dv[k][a]
                    for b in range(n):
                        h[a][b] -= pa * dv[k][b]
            for a in range(n):
                for b in range(n):
                    h[a][b] += w * dsum * vbar[a] * vbar[b]
        return ll, g, h


def solve(a, b):
    """x with a x = b, Gaussian elimination with partial pivoting."""
    n = len(b)
    m = [row[:] + [b[i]] for i, row in enumerate(a)]
    for c in range(n):
        piv = max(range(c, n), key=lambda r: abs(m[r][c]))
        m[c], m[piv] = m[piv], m[c]
        for r in range(n):
            if r != c and m[r][c] != 0:
                f = m[r][c] / m[c][c]
                m[r] = [m[r][i] - f * m[c][i] for i in range(n + 1)]
    return [m[i][n] / m[i][i] for i in range(n)]


def newton(model, theta):
    ll, g, h = model.derivatives(theta)
    for _ in range(60):
        if max(abs(x) for x in g) < Decimal("1e-20"):
            break
        step = solve([[-x for x in row] for row in h], g)  # (-H) d = g
        t = Decimal(1)
        while True:
            trial = [theta[i] + t * step[i] for i in range(len(theta))]
            ll_t, g_t, h_t = model.derivatives(trial)
            if ll_t >= ll or t < Decimal("1e-6"):
                break
            t /= 2
        theta, ll, g, h = trial, ll_t, g_t, h_t
    else:
        raise SystemExit("no convergence")
    n = len(theta)
    se = []
    for a in range(n):
        unit = [Decimal(1) if i == a else Decimal(0) for i in range(n)]
        col = solve([[-x for x in row] for row in h], unit)
        se.append(col[a].sqrt())
    return theta, se, ll


def travelmode():
    obs = read_observations("examples/travelmode/travelmode.dat", 19, 4)
    # Columns: constant air, HINC air, constant train, constant bus, GC, TTME.
    columns = [[1, 18, 0, 0, 3, 2], [0, 0, 1, 0, 7, 6], [0, 0, 0, 1, 11, 10], [0, 0, 0, 0, 15, 14]]
    model = Model(obs, columns, [0] * 6, 1, 6, 0)
    return newton(model, [Decimal(0)] * 6)


def boxcox():
    obs = read_observations("examples/boxcox/boxcox.dat", 12, 3)
    # Associated dummies: variables 13..15 are 1 where waits 9..11 are above 0.
    obs = [(var + [Decimal(1) if var[i] > 0 else Decimal(0) for i in (8, 9, 10)], ch) for var, ch in obs]
    # Columns: constant train, income train, constant bus, cost, time, wait, wait above 0.
    columns = [[1, 8, 0, 2, 3, 9, 13], [0, 0, 1, 4, 5, 10, 14], [0, 0, 0, 6, 7, 11, 15]]
    groups = [0, 0, 0, 1, 0, 2, 0]
    model = Model(obs, columns, groups, 12, 7, 2)
    # Any start near the optimum: the search's estimates to three digits.
    start = [Decimal(v) for v in ("1.1", "0.25", "0.5", "-0.6", "-1.0", "-0.9", "-0.55", "0.5", "0.07")]
    return newton(model, start)


if __name__ == "__main__":
    theta, se, ll = {"travelmode": travelmode, "boxcox": boxcox}[sys.argv[1]]()
    print(f"log-likelihood {ll:.25}")
    for t, s in zip(theta, se):
        print(f"{t:.17e} {s:.17e}")
