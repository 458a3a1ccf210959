"""Conditional logit of a long-format choice CSV with statsmodels' ConditionalLogit.

usage: /usr/bin/python3 conditional_logit.py FILE.csv
Columns: id, alt, chosen, the generic attributes, available. Constants for every
alternative but the last; unavailable rows are left out of the choice sets.
Prints: loglik, read_seconds, fit_seconds, then the coefficients.
"""
import sys
import time
import warnings

import numpy as np
import pandas as pd
from statsmodels.discrete.conditional_models import ConditionalLogit


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: conditional_logit.py FILE.csv")
    started = time.perf_counter()
    d = pd.read_csv(sys.argv[1])
    d = d[d["available"] == 1]
    alternatives = sorted(d["alt"].unique())
    constants = []
    for a in alternatives[:-1]:
        name = f"asc{a}"
        d[name] = (d["alt"] == a).astype(float)
        constants.append(name)
    attributes = [c for c in d.columns if c not in ("id", "alt", "chosen", "available", "weight") + tuple(constants)]
    exog = d[constants + attributes]
    read_done = time.perf_counter()

    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        model = ConditionalLogit(d["chosen"], exog, groups=d["id"])
        result = model.fit(method="bfgs", maxiter=1000, gtol=1e-8, disp=False)
    fit_done = time.perf_counter()

    print(f"loglik {result.llf:.10f}")
    print(f"read_seconds {read_done - started:.3f}")
    print(f"fit_seconds {fit_done - read_done:.3f}")
    retvals = getattr(result, "mle_retvals", None) or getattr(getattr(result, "_results", None), "mle_retvals", None)
    if retvals:
        print(f"iterations {retvals.get('iterations', -1)}")
    for name, value in zip(exog.columns, np.asarray(result.params)):
        print(f"coef {name} {value:.8f}")


if __name__ == "__main__":
    main()
