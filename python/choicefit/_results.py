"""The results of a run, read from the program's results file and side files."""
import json
import math
import os
from collections import Counter

import numpy as np
import pandas as pd

SCHEMA = 1


def parameter_labels(entries):
    """Unique labels for the parameters of a results file, from their names.

    A name that occurs once is its own label. A name that repeats (the constants,
    all named CONSTANT) is followed by its alternative when the parameter has one:
    CONSTANT:TRAIN. A label that still repeats is followed by the parameter's index.
    """
    def with_alternative(entry, repeated):
        members = entry.get("alternatives") or []
        if repeated and len(members) == 1:
            return entry["name"] + ":" + members[0]["alternative"]
        return entry["name"]

    names = Counter(e["name"] for e in entries)
    labels = [with_alternative(e, names[e["name"]] > 1) for e in entries]
    repeated = Counter(labels)
    return [label if repeated[label] == 1 else f"{label}:{e['index']}" for label, e in zip(labels, entries)]


def _number(value):
    """A figure of the results file: null (not finite, or not computed) as NaN."""
    return math.nan if value is None else value


def _parameters(doc, labels):
    entries = doc["parameters"]
    robust = any(e.get("robust_std_error") is not None for e in entries)
    rows = []
    for e in entries:
        row = {"estimate": _number(e["estimate"]), "std_error": _number(e["std_error"]),
               "t_value": _number(e["t_value"])}
        if robust:
            row["robust_std_error"] = _number(e.get("robust_std_error"))
            row["robust_t_value"] = _number(e.get("robust_t_value"))
        row["fixed"] = bool(e.get("fixed", False))
        row["kind"] = e["kind"]
        rows.append(row)
    index = list(labels)
    # A fixed nest coefficient is not in the parameter vector; the nests list it.
    for nest in (doc.get("nests") or {}).get("nests", []):
        if nest["estimated"]:
            continue
        row = {"estimate": _number(nest["coefficient"]), "std_error": math.nan, "t_value": math.nan}
        if robust:
            row["robust_std_error"] = row["robust_t_value"] = math.nan
        row.update(fixed=True, kind="nest")
        rows.append(row)
        index.append(nest.get("name") or f"nest({nest['number']})")
    columns = ["estimate", "std_error", "t_value"]
    columns += ["robust_std_error", "robust_t_value"] if robust else []
    frame = pd.DataFrame(rows, index=pd.Index(index, name="parameter"), columns=columns + ["fixed", "kind"])
    return frame


def _matrix(block, labels):
    if not block or not block.get("computed") or not block.get("matrix"):
        return None
    values = np.array([[_number(v) for v in row] for row in block["matrix"]], dtype=float)
    return pd.DataFrame(values, index=pd.Index(labels, name="parameter"), columns=pd.Index(labels, name="parameter"))


def _fit(doc):
    f = doc["fit"]
    ll, lr, rho = f["log_likelihood"], f["likelihood_ratio"], f["rho_squared"]
    values = {
        "log_likelihood": ll["at_convergence"],
        "log_likelihood_start": ll["at_start"],
        "log_likelihood_constants_only": ll["constants_only"],
        "log_likelihood_zero_model": ll["zero_model"],
        "lr_constants_only": lr["against_constants_only"]["statistic"],
        "lr_constants_only_df": lr["against_constants_only"]["degrees_of_freedom"],
        "lr_zero_model": lr["against_zero_model"]["statistic"],
        "lr_zero_model_df": lr["against_zero_model"]["degrees_of_freedom"],
        "rho_squared_constants_only": rho["constants_only"],
        "rho_squared_zero_model": rho["zero_model"],
        "rho_squared_akaike": rho["akaike"],
        "rho_squared_horowitz": rho["horowitz"],
        "rho_squared_hensher_johnson": rho["hensher_johnson"],
        "aic": f["aic"],
        "bic": f["bic"],
        "percent_right": f["percent_right"],
        "sum_of_squared_residuals": f["sum_of_squared_residuals"],
        "observations": f["observations"],
        "parameters": f["parameters"],
        "observations_read": doc["sample"]["read"],
        "prediction_sample": doc["sample"]["prediction"],
    }
    return pd.Series({k: _number(v) for k, v in values.items()}, dtype=object, name="fit")


def _elasticities(doc):
    rows, index = [], []
    for e in doc.get("elasticities") or []:
        for point in ("at_means", "aggregate"):
            for measure in ("elasticity", "change", "derivative"):
                index.append((e["alternative"], e["variable"], point, measure))
                rows.append([_number(v) for v in e[point][measure]])
    if not rows:
        return None
    names = ["alternative", "variable", "at", "measure"]
    return pd.DataFrame(rows, index=pd.MultiIndex.from_tuples(index, names=names),
                        columns=pd.Index(doc["alternatives"], name="probability of"))


def read_probabilities(path):
    """The CSV of --probabilities: one row per observation."""
    return pd.read_csv(path, index_col="observation")


def read_conditionals(path):
    """Conditionals<NUMVT>.csv of a mixed logit: one row per person."""
    return pd.read_csv(path, index_col="person")


class Results:
    """What a run computed.

    parameters   DataFrame indexed by parameter: estimate, std_error, t_value,
                 robust_std_error and robust_t_value (when the run has them),
                 fixed, kind
    covariance   DataFrame, the covariance of the estimated parameters (None when
                 it could not be computed); robust_covariance likewise
    fit          Series: log-likelihoods, likelihood-ratio statistics, rho-squared,
                 AIC, BIC, percent right, counts
    elasticities DataFrame indexed by (alternative, variable, at, measure), a
                 column per alternative whose probability responds (None when none)
    probabilities DataFrame, one row per observation (when asked for)
    conditionals DataFrame, per person the conditional means of the random
                 coefficients (mixed logit)
    report       the report's text (None for read_results)
    json         the parsed results file
    html         the results page's text (when asked for)
    messages     the program's warnings (its standard error), as text
    folder       the folder of the run's files, or None when it was temporary
    """

    def __init__(self, doc, *, report=None, probabilities=None, conditionals=None, html=None, messages="",
                 folder=None):
        if not isinstance(doc, dict) or doc.get("program", {}).get("name") != "choicefit":
            raise ValueError("not a choicefit results file")
        if doc.get("schema") != SCHEMA:
            raise ValueError(f"the results file has schema {doc.get('schema')}; this package reads schema {SCHEMA}")
        self.json = doc
        labels = parameter_labels(doc["parameters"])
        self.parameters = _parameters(doc, labels)
        self.covariance = _matrix(doc.get("covariance"), labels)
        self.robust_covariance = _matrix(doc.get("robust_covariance"), labels)
        self.fit = _fit(doc)
        self.elasticities = _elasticities(doc)
        self.alternatives = list(doc["alternatives"])
        self.probabilities = probabilities
        self.conditionals = conditionals
        self.report = report
        self.html = html
        self.messages = messages
        self.folder = folder

    @property
    def variant(self):
        return self.json["run"]["variant"]["name"]

    def summary_text(self):
        f = self.fit
        run = self.json["run"]
        lines = [
            f"choicefit {self.json['program']['version']}: {self.variant} '{run['namevt']}'",
            f"observations {f['observations']}, parameters {f['parameters']}",
            f"log-likelihood {f['log_likelihood']:.4f} (constants only {f['log_likelihood_constants_only']:.4f},"
            f" zero model {f['log_likelihood_zero_model']:.4f})",
            f"rho-squared {_text(f['rho_squared_constants_only'], '.4f')} (zero model "
            f"{_text(f['rho_squared_zero_model'], '.4f')}), AIC {f['aic']:.2f}, BIC {f['bic']:.2f}",
            "",
        ]
        p = self.parameters
        robust = "robust_std_error" in p.columns
        width = max([len("parameter")] + [len(str(i)) for i in p.index])
        head = f"{'parameter':<{width}} {'estimate':>12} {'std.err.':>10} {'t':>8} {'p':>7}"
        if robust:
            head += f" {'rob.s.e.':>10} {'rob.t':>8}"
        lines += [head, "-" * len(head)]
        for label, row in p.iterrows():
            if row["fixed"]:
                lines.append(f"{label:<{width}} {row['estimate']:>12.6g} {'fixed':>10}")
                continue
            t = row["t_value"]
            line = (f"{label:<{width}} {row['estimate']:>12.6g} {_text(row['std_error'], '10.4g')} "
                    f"{_text(t, '8.3f')} {_text(math.erfc(abs(t) / math.sqrt(2)), '7.4f')}")
            if robust:
                line += f" {_text(row['robust_std_error'], '10.4g')} {_text(row['robust_t_value'], '8.3f')}"
            lines.append(line)
        return "\n".join(lines) + "\n"

    def summary(self):
        """Prints the fit and the estimates as a compact table (p: two-sided, normal)."""
        print(self.summary_text(), end="")

    def __repr__(self):
        f = self.fit
        return (f"<choicefit.Results {self.variant}: {f['parameters']} parameters, {f['observations']} observations, "
                f"log-likelihood {f['log_likelihood']:.4f}>")


def _text(value, spec):
    if value is None or (isinstance(value, float) and math.isnan(value)):
        width = "".join(ch for ch in spec.split(".")[0] if ch.isdigit())
        return f"{'NaN':>{width or 0}}"
    return format(value, spec)


def read_results(path, *, probabilities=None, html=None):
    """The Results of an existing run: path is its results file Results<NUMVT>.json,
    or a folder holding exactly one. The mixed logit's Conditionals<NUMVT>.csv is read
    from beside it; probabilities (a --probabilities CSV) and html (a page) are read
    when their paths are given. The report is None."""
    path = os.fspath(path)
    if os.path.isdir(path):
        found = sorted(n for n in os.listdir(path) if n.startswith("Results") and n.endswith(".json")
                       and n[len("Results"):-len(".json")].isdigit())
        if len(found) != 1:
            raise FileNotFoundError(f"{path}: expected one results file Results<NUMVT>.json in the folder, found "
                                    f"{len(found)}{': ' + ', '.join(found) if found else ''}; name the file")
        path = os.path.join(path, found[0])
    try:
        with open(path, encoding="utf-8") as f:
            doc = json.load(f)
    except json.JSONDecodeError as e:
        raise ValueError(f"{path}: not a results file: {e}") from None
    try:
        results = Results(doc)
    except ValueError as e:
        raise ValueError(f"{path}: {e}") from None
    folder = os.path.dirname(os.path.abspath(path))
    if "mixed" in doc:
        conditionals = os.path.join(folder, f"Conditionals{doc['run']['numvt']}.csv")
        if os.path.exists(conditionals):
            results.conditionals = read_conditionals(conditionals)
    if probabilities is not None:
        results.probabilities = read_probabilities(probabilities)
    if html is not None:
        with open(html, encoding="utf-8") as f:
            results.html = f.read()
    results.folder = folder
    return results
