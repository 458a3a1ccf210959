#!/usr/bin/env python3
"""Independent fits of logit.model and nested.model on the Swissmetro file as
distributed, in plain Python.

The usual sample and variables, written here from their definition and nothing
else: rows with PURPOSE 1 or 3 and CHOICE not 0; times and costs divided by 100;
the train and Swissmetro costs 0 for GA = 1; the train and car available where
TRAIN_AV and CAR_AV are 1 and SP is not 0, the Swissmetro where SM_AV is 1.
  V(TRAIN) = ASC_TRAIN + B_TIME TRAIN_TT/100 + B_COST TRAIN_COST
  V(SM)    =             B_TIME SM_TT/100    + B_COST SM_COST
  V(CAR)   = ASC_CAR   + B_TIME CAR_TT/100   + B_COST CAR_CO/100
logit:  P(i) = exp(V(i)) / sum_j exp(V(j)).
nested: TRAIN and CAR in one nest with coefficient l, SM alone:
  P(i) = exp(V(i)/l) S^(l - 1) / (S^l + exp(V(SM))) for i in the nest, S the sum of
  exp(V(j)/l) over its available members; P(SM) = exp(V(SM)) / (S^l + exp(V(SM))).
The log-likelihood is maximised by Newton-Raphson: the logit with its analytic
gradient and Hessian, the nested logit with its analytic gradient (checked here
against central differences of the log-likelihood) and the Hessian from central
differences of that gradient. The standard errors are the square roots of the
diagonal of the inverse of minus the Hessian.

Then, with Results1.json of a run of the model in the folder given, compares the
log-likelihood (to 1e-6), the estimates (to 1e-6 relative) and the standard
errors (to 1e-4 relative).

  choicefit --refine logit.model > logit.report
  python3 swissmetro_check.py logit [FOLDER]    # exit status 0 when everything agrees
  python3 swissmetro_check.py nested [FOLDER]

Standard library only.
"""
import json
import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
# normal_mixture: how far the simulated log-likelihood (500 Halton draws per
# observation) may lie from the exact one (0.18 seen), and the estimates from the
# exact maximum, in standard errors.
MIXED_LIKELIHOOD_TOLERANCE = 0.5
MIXED_ESTIMATE_TOLERANCE = 0.1
NAMES = ["ASC_TRAIN", "ASC_CAR", "B_TIME", "B_COST"]


def read_sample(path):
    """Per observation: the data of the four betas for TRAIN, SM, CAR (None when not
    available) and the chosen alternative (0, 1, 2)."""
    with open(path) as f:
        header = f.readline().split()
        rows = [dict(zip(header, map(float, line.split()))) for line in f if line.strip()]
    sample = []
    for r in rows:
        if r["PURPOSE"] not in (1, 3) or r["CHOICE"] == 0:
            continue
        free = r["GA"] == 1
        x = [[1, 0, r["TRAIN_TT"] / 100, 0 if free else r["TRAIN_CO"] / 100],
             [0, 0, r["SM_TT"] / 100, 0 if free else r["SM_CO"] / 100],
             [0, 1, r["CAR_TT"] / 100, r["CAR_CO"] / 100]]
        available = [r["TRAIN_AV"] == 1 and r["SP"] != 0, r["SM_AV"] == 1, r["CAR_AV"] == 1 and r["SP"] != 0]
        sample.append(([x[k] if available[k] else None for k in range(3)], int(r["CHOICE"]) - 1))
    return sample


def dot(a, b):
    return sum(x * y for x, y in zip(a, b))


def logit(sample, beta):
    """Log-likelihood, gradient and Hessian of the logit."""
    n = len(beta)
    ll, g, h = 0.0, [0.0] * n, [[0.0] * n for _ in range(n)]
    for xs, chosen in sample:
        alts = [x for x in xs if x is not None]
        v = [dot(beta, x) for x in alts]
        top = max(v)
        e = [math.exp(vi - top) for vi in v]
        s = sum(e)
        p = [ei / s for ei in e]
        ll += dot(beta, xs[chosen]) - top - math.log(s)
        mean = [sum(p[k] * alts[k][i] for k in range(len(alts))) for i in range(n)]
        for i in range(n):
            g[i] += xs[chosen][i] - mean[i]
            for j in range(n):
                h[i][j] -= sum(p[k] * (alts[k][i] - mean[i]) * (alts[k][j] - mean[j]) for k in range(len(alts)))
    return ll, g, h


NEST = (0, 2)  # TRAIN and CAR


def nested(sample, theta):
    """Log-likelihood and gradient of the nested logit; theta = betas then l."""
    beta, lam = theta[:4], theta[4]
    ll, g = 0.0, [0.0] * 5
    for xs, chosen in sample:
        members = [k for k in NEST if xs[k] is not None]
        v = {k: dot(beta, xs[k]) for k in range(3) if xs[k] is not None}
        terms = []  # log of each part of the denominator, with its derivatives
        if members:
            a = {k: v[k] / lam for k in members}
            top = max(a.values())
            s = sum(math.exp(a[k] - top) for k in members)
            inclusive = top + math.log(s)  # I = ln S
            w = {k: math.exp(a[k] - inclusive) for k in members}
            d_beta = [sum(w[k] * xs[k][i] for k in members) for i in range(4)]  # d(l I)/d beta
            d_lam = inclusive - sum(w[k] * a[k] for k in members)            # d(l I)/d l
            terms.append((lam * inclusive, d_beta, d_lam))
        if xs[1] is not None:
            terms.append((v[1], list(xs[1]), 0.0))
        top = max(t[0] for t in terms)
        d = sum(math.exp(t[0] - top) for t in terms)
        log_d = top + math.log(d)
        q = [math.exp(t[0] - log_d) for t in terms]
        dlogd_beta = [sum(qi * t[1][i] for qi, t in zip(q, terms)) for i in range(4)]
        dlogd_lam = sum(qi * t[2] for qi, t in zip(q, terms))
        if chosen in NEST:
            # ln P = a(j) + (l - 1) I - ln D
            ll += a[chosen] + (lam - 1) * inclusive - log_d
            for i in range(4):
                g[i] += xs[chosen][i] / lam + (lam - 1) / lam * d_beta[i] - dlogd_beta[i]
            dinclusive_lam = -sum(w[k] * a[k] for k in members) / lam
            g[4] += -v[chosen] / lam ** 2 + inclusive + (lam - 1) * dinclusive_lam - dlogd_lam
        else:
            ll += v[chosen] - log_d
            for i in range(4):
                g[i] += xs[chosen][i] - dlogd_beta[i]
            g[4] += -dlogd_lam
    return ll, g


def nested_hessian(sample, theta, step=1e-5):
    n = len(theta)
    h = [[0.0] * n for _ in range(n)]
    for j in range(n):
        up = theta[:]
        down = theta[:]
        up[j] += step
        down[j] -= step
        gu = nested(sample, up)[1]
        gd = nested(sample, down)[1]
        for i in range(n):
            h[i][j] = (gu[i] - gd[i]) / (2 * step)
    return [[(h[i][j] + h[j][i]) / 2 for j in range(n)] for i in range(n)]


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


def newton(value, derivatives, start):
    """Newton-Raphson from start; value(theta) gives the log-likelihood, derivatives(theta)
    the log-likelihood, gradient and Hessian. A step that lowers the log-likelihood is
    halved."""
    theta = start[:]
    for _ in range(100):
        ll, g, h = derivatives(theta)
        step = solve([[-x for x in row] for row in h], g)
        if dot(step, g) <= 0:  # minus the Hessian not positive definite here: go up the gradient
            step = [0.1 * x for x in g]
        scale = 1.0
        while True:
            trial = [t + scale * s for t, s in zip(theta, step)]
            if (len(trial) < 5 or trial[4] > 0) and value(trial) >= ll:
                break
            scale /= 2
            if scale < 1e-12:
                trial = theta
                break
        theta = trial
        if max(abs(scale * s) for s in step) < 1e-11:
            break
    ll, g, h = derivatives(theta)
    n = len(theta)
    covariance = [solve([[-x for x in row] for row in h], [1.0 if i == j else 0.0 for i in range(n)]) for j in range(n)]
    return theta, ll, [math.sqrt(covariance[i][i]) for i in range(n)]


def mixed_log_likelihood(by_person, theta, nodes, weights):
    """The exact log-likelihood of normal_mixture.model: B_TIME = b + s xi, xi
    standard normal, drawn for each choice task, integrated by the rule
    (nodes x, weights w): xi = sqrt(2) x, the density in w / sqrt(pi)."""
    asc_train, asc_car, mean, cost, spread = theta
    total = 0.0
    for tasks in by_person:
        p = 0.0
        for x, w in zip(nodes, weights):
            beta = [asc_train, asc_car, mean + spread * math.sqrt(2) * x, cost]
            product = 1.0
            for xs, chosen in tasks:
                v = [dot(beta, a) if a is not None else None for a in xs]
                top = max(vi for vi in v if vi is not None)
                s = sum(math.exp(vi - top) for vi in v if vi is not None)
                product *= math.exp(v[chosen] - top) / s
            p += w * product
        total += math.log(p / math.sqrt(math.pi))
    return total


# 6-point Gauss-Legendre on each panel.
LEGENDRE_X = [-0.9324695142031521, -0.6612093864662645, -0.2386191860831909,
              0.2386191860831909, 0.6612093864662645, 0.9324695142031521]
LEGENDRE_W = [0.1713244923791704, 0.3607615730481386, 0.4679139345726910,
              0.4679139345726910, 0.3607615730481386, 0.1713244923791704]


def normal_rule(panels=34, reach=8.5):
    """The expectation over a standard normal xi as a sum over nodes, in the form
    mixed_log_likelihood takes: composite Gauss-Legendre on [-reach, reach] (a
    logit is steep in xi where the spread and the times are large; over this
    sample at the estimates 17, 34 and 68 panels agree to 4e-4)."""
    nodes, weights = [], []
    h = 2 * reach / panels
    for p in range(panels):
        a = -reach + p * h
        for x, w in zip(LEGENDRE_X, LEGENDRE_W):
            xi = a + h * (x + 1) / 2
            nodes.append(xi / math.sqrt(2))
            weights.append(h / 2 * w * math.exp(-xi * xi / 2) / math.sqrt(2))
    return nodes, weights


def check_mixed(folder):
    """The program's simulated log-likelihood against the exact one at its estimates,
    and its estimates against the exact maximum (one Newton step from them with the
    program's covariance and central differences of the exact log-likelihood)."""
    nodes, weights = normal_rule()
    by_person = [[observation] for observation in read_sample(os.path.join(HERE, "swissmetro.dat"))]
    with open(os.path.join(folder, "Results1.json")) as f:
        results = json.load(f)
    theta = [p["estimate"] for p in results["parameters"]]
    se = [p["std_error"] for p in results["parameters"]]
    covariance = results["covariance"]["matrix"]
    simulated = results["fit"]["log_likelihood"]["at_convergence"]
    exact = mixed_log_likelihood(by_person, theta, nodes, weights)
    print(f"mixed: {len(by_person)} observations, log-likelihood at the estimates: simulated {simulated:.6f}, "
          f"exact {exact:.6f}, difference {simulated - exact:+.6f}")
    ok = abs(simulated - exact) < MIXED_LIKELIHOOD_TOLERANCE
    gradient = []
    for j in range(len(theta)):
        h = 1e-5 * max(1.0, abs(theta[j]))
        up, down = list(theta), list(theta)
        up[j] += h
        down[j] -= h
        gradient.append((mixed_log_likelihood(by_person, up, nodes, weights) -
                         mixed_log_likelihood(by_person, down, nodes, weights)) / (2 * h))
    for j, name in enumerate(NAMES + ["S_TIME"]):
        step = sum(covariance[j][m] * gradient[m] for m in range(len(theta)))
        distance = step / se[j]
        print(f"  {name:10s} estimate {theta[j]:+.6f}, exact maximum {theta[j] + step:+.6f}, "
              f"difference {distance:+.4f} s.e.")
        ok = ok and abs(distance) < MIXED_ESTIMATE_TOLERANCE
    print("agrees" if ok else "DISAGREES")
    return 0 if ok else 1


def main():
    model = sys.argv[1] if len(sys.argv) > 1 else "logit"
    folder = sys.argv[2] if len(sys.argv) > 2 else HERE
    sample = read_sample(os.path.join(HERE, "swissmetro.dat"))
    if model == "logit":
        names = NAMES
        theta, ll, se = newton(lambda t: logit(sample, t)[0], lambda t: logit(sample, t), [0.0] * 4)
    elif model == "normal_mixture":
        return check_mixed(folder)
    elif model == "nested":
        names = NAMES + ["L_EXISTING"]
        # The analytic gradient against central differences of the log-likelihood.
        point = [-0.3, 0.1, -1.0, -0.7, 0.6]
        g = nested(sample, point)[1]
        for i in range(5):
            up, down = point[:], point[:]
            up[i] += 1e-6
            down[i] -= 1e-6
            numeric = (nested(sample, up)[0] - nested(sample, down)[0]) / 2e-6
            if abs(numeric - g[i]) > 1e-5 * max(1.0, abs(g[i])):
                print(f"the nested gradient {i} is {g[i]}, central differences give {numeric}")
                return 1
        # From the logit's estimates with the nest coefficient at 0.8.
        start = newton(lambda t: logit(sample, t)[0], lambda t: logit(sample, t), [0.0] * 4)[0] + [0.8]
        theta, ll, se = newton(lambda t: nested(sample, t)[0], lambda t: (*nested(sample, t), nested_hessian(sample, t)), start)
    else:
        print("usage: swissmetro_check.py logit|nested|normal_mixture [FOLDER]")
        return 2
    print(f"{model}: observations {len(sample)}, log-likelihood {ll:.10f}")
    for name, b, s in zip(names, theta, se):
        print(f"  {name:10s} {b: .10f} ({s:.10f})")

    with open(os.path.join(folder, "Results1.json")) as f:
        results = json.load(f)
    # The results file names the parameters as the model file does.
    program = {p["name"]: (p["estimate"], p["std_error"]) for p in results["parameters"]}
    failures = []
    program_ll = results["fit"]["log_likelihood"]["at_convergence"]
    if abs(program_ll - ll) > 1e-6:
        failures.append(f"log-likelihood {program_ll} against {ll}")
    for name, b, s in zip(names, theta, se):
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
