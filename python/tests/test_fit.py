"""Whole runs of the program from Python: TravelMode from a DataFrame against the
published conditional logit, the forms of the model, the failures."""
import re

import numpy as np
import pytest

import choicefit
from conftest import REPOSITORY

# Greene, Econometric Analysis, conditional logit on TravelMode: estimate, standard error.
PUBLISHED = {
    "ASC_AIR": (5.2074, 0.77906),
    "ASC_TRAIN": (3.8690, 0.44313),
    "ASC_BUS": (3.1632, 0.45027),
    "GC": (-0.015501, 0.0044080),
    "TTME": (-0.096125, 0.010440),
    "HINC_AIR": (0.013287, 0.010262),
}


def row(parameters, name):
    """A parameter's row by its model-file name; the constants may still carry the
    classic label CONSTANT with their alternative."""
    if name in parameters.index:
        return parameters.loc[name]
    return parameters.loc["CONSTANT:" + name[len("ASC_"):]]


def test_travelmode_from_a_dataframe_gives_the_published_estimates(program, travelmode, travelmode_model):
    results = choicefit.fit(travelmode_model, data=travelmode, binary=program, probabilities=True, html=True)

    p = results.parameters
    assert p.index.is_unique and len(p) == 6
    for name, (estimate, std_error) in PUBLISHED.items():
        assert row(p, name)["estimate"] == pytest.approx(estimate, rel=1e-4), name
        assert row(p, name)["std_error"] == pytest.approx(std_error, rel=1e-3), name
        assert not row(p, name)["fixed"]
    assert results.fit["log_likelihood"] == pytest.approx(-199.1284, abs=1e-4)
    assert results.fit["log_likelihood_constants_only"] == pytest.approx(-283.7588, abs=1e-4)
    assert results.fit["observations"] == 210 and results.fit["parameters"] == 6
    assert results.fit["aic"] == pytest.approx(2 * 6 + 2 * 199.1284, abs=1e-3)
    assert list(results.covariance.index) == list(p.index) == list(results.covariance.columns)
    assert np.sqrt(np.diag(results.covariance)) == pytest.approx(p["std_error"].to_numpy(), rel=1e-12)
    assert "robust_std_error" in p.columns  # the logit's exact Hessian gives them always

    # The probabilities, computed here from the estimates and the DataFrame.
    beta = {name: row(p, name)["estimate"] for name in PUBLISHED}
    utility = np.column_stack([
        beta["ASC_AIR"] + beta["GC"] * travelmode.gcost_air + beta["TTME"] * travelmode.wait_air
        + beta["HINC_AIR"] * travelmode.income,
        beta["ASC_TRAIN"] + beta["GC"] * travelmode.gcost_train + beta["TTME"] * travelmode.wait_train,
        beta["ASC_BUS"] + beta["GC"] * travelmode.gcost_bus + beta["TTME"] * travelmode.wait_bus,
        beta["GC"] * travelmode.gcost_car + beta["TTME"] * travelmode.wait_car,
    ])
    expected = np.exp(utility) / np.exp(utility).sum(axis=1, keepdims=True)
    got = results.probabilities[["p_AIR", "p_TRAIN", "p_BUS", "p_CAR"]].to_numpy()
    assert got == pytest.approx(expected, rel=1e-9)
    chosen = got[np.arange(210), travelmode["mode"].to_numpy() - 1]
    assert np.log(chosen).sum() == pytest.approx(results.fit["log_likelihood"], abs=1e-9)
    assert results.probabilities.index.tolist() == list(range(1, 211))

    assert results.html.startswith("<!DOCTYPE html>") and "199.128" in results.html
    assert "log likelihood at convergence      =   -199.1284" in results.report
    assert results.folder is None


def test_the_readme_example_runs_from_the_repository(program, monkeypatch, capsys):
    text = (REPOSITORY / "README.md").read_text()
    section = text[text.index("## From Python"):]
    code = re.search(r"```python\n(.*?)```", section, re.DOTALL).group(1)
    assert len(code.strip().splitlines()) == 5
    monkeypatch.chdir(REPOSITORY)
    monkeypatch.setenv("CHOICEFIT", program)
    names = {}
    exec(compile(code, "README.md", "exec"), names)
    parameters = names["results"].parameters
    for name, (estimate, std_error) in PUBLISHED.items():
        assert row(parameters, name)["estimate"] == pytest.approx(estimate, rel=1e-4), name
        assert row(parameters, name)["std_error"] == pytest.approx(std_error, rel=1e-3), name
    out = capsys.readouterr().out
    assert str(parameters[["estimate", "std_error", "t_value"]]) in out
    assert "log-likelihood -199.1284" in out


@pytest.mark.parametrize("form", ["path naming its data", "text naming its data from the current folder"])
def test_a_model_file_naming_its_own_data(program, form, tmp_path, monkeypatch):
    model = REPOSITORY / "python" / "examples" / "travelmode.model"
    monkeypatch.chdir(REPOSITORY)
    number = 1
    if form.startswith("text"):
        model = model.read_text().replace("../../examples/", "examples/") + "set number 7e0\n"
        number = 7
    results = choicefit.fit(model, binary=program, workdir=tmp_path / "run", threads=2, refine=True)
    assert results.fit["log_likelihood"] == pytest.approx(-199.1284, abs=1e-4)
    assert results.folder == tmp_path / "run"
    assert results.json["run"]["numvt"] == number
    assert results.json["run"]["threads"] == 2 and "refinement" in results.json["run"]
    assert (tmp_path / "run" / f"Results{number}.json").is_file()


def test_a_model_file_is_not_overwritten_by_the_run_in_its_own_folder(program, travelmode, tmp_path):
    model = tmp_path / "travelmode.model"
    text = (REPOSITORY / "python" / "examples" / "travelmode.model").read_text()
    model.write_text(text)
    with pytest.raises(ValueError, match="workdir is the folder of the model file"):
        choicefit.fit(model, data=travelmode, binary=program, workdir=tmp_path)
    assert model.read_text() == text and not (tmp_path / "choicefit_data.csv").exists()


def test_a_fixed_nest_coefficient_is_a_fixed_row_outside_the_covariance(program, travelmode, travelmode_model):
    model = travelmode_model.replace("parameters\n", "parameters\n  L_LAND 0.5 fixed\n")
    model += "nest LAND L_LAND = TRAIN, BUS, CAR\n"
    results = choicefit.fit(model, data=travelmode, binary=program)
    p = results.parameters
    assert results.variant == "NESTED LOGIT"
    fixed = p[p["fixed"]]
    assert len(fixed) == 1 and fixed["kind"].item() == "nest"
    assert fixed["estimate"].item() == 0.5 and np.isnan(fixed["std_error"].item())
    assert list(results.covariance.index) == list(p.index[~p["fixed"]])
    assert results.fit["parameters"] == 6


def test_a_mixed_logit_gives_each_travellers_conditional_mean(program, travelmode, travelmode_model):
    model = travelmode_model.replace("parameters\n", "parameters\n  S_TTME 0.01\n")
    model += "random TTME normal S_TTME\ndraws 100 halton\n"
    results = choicefit.fit(model, data=travelmode, binary=program)
    assert results.variant == "MIXED LOGIT"
    [random] = results.json["mixed"]["random_coefficients"]
    conditionals = results.conditionals
    assert conditionals.shape == (210, 1) and conditionals.index.tolist() == list(range(1, 211))
    assert conditionals.columns[0].startswith("TTME")
    # Over the sample the conditional means come back near the coefficient's mean.
    assert conditionals.iloc[:, 0].mean() == pytest.approx(random["mean"], abs=0.05 * random["spread"])
    assert conditionals.iloc[:, 0].std() > 0.25 * random["spread"]


def table_where_a_chosen_mode_is_not_available(travelmode):
    frame = travelmode.assign(air_ok=1)
    frame.index = [f"t{i}" for i in range(len(frame))]
    frame.loc["t5", ["mode", "air_ok"]] = [1, 0]
    return frame


@pytest.mark.parametrize("case, status, expected", [
    ("chosen mode not available", 1,
     r"^choicefit: data file \(file 'choicefit_data.csv', written from the DataFrame\), line 7 "
     r"\(DataFrame row 5, index 't5'\): "
     r"the chosen alternative AIR is not available$"),
    ("unknown column", 1, r"^choicefit: .*model.model.*line 10.*'gcost_ari'.*did you mean.*gcost_air"),
    ("too many threads", 2, r"^choicefit: --threads takes a number from 1 to \d+, not '100000'"),
])
def test_a_failed_run_raises_with_the_programs_message_and_status(program, travelmode, travelmode_model, case,
                                                                  status, expected):
    model, data, threads = travelmode_model, travelmode, None
    if case == "chosen mode not available":
        model += "available AIR = air_ok\n"
        data = table_where_a_chosen_mode_is_not_available(travelmode)
    elif case == "unknown column":
        model = model.replace("GC * gcost_air", "GC * gcost_ari")
    else:
        threads = 100000
    with pytest.raises(choicefit.RunError) as failure:
        choicefit.fit(model, data=data, binary=program, threads=threads)
    assert re.search(expected, failure.value.message), failure.value.message
    assert failure.value.exit_status == status
    assert str(failure.value) == f"{failure.value.message} (exit status {status})"


@pytest.mark.parametrize("change, expected", [
    (lambda f: f.assign(income=[1.0, np.nan, 1.0]),
     r"column 'income' has 1 missing or infinite value\(s\), the first at index 'b'"),
    (lambda f: f.assign(income=[1.0, 1.0, -np.inf]),
     r"column 'income' has 1 missing or infinite value\(s\), the first at index 'c'"),
    (lambda f: f.assign(note=["x", "y", "z"]), r"column 'note' is not numeric \(dtype object, at index 'a': 'x'\)"),
    (lambda f: f.set_axis([*f.columns[:-1], "mode"], axis=1), r"the column name 'mode' is given twice"),
    (lambda f: f.assign(**{"0": 1}).rename(columns={"0": 0}), r"column names .* so text; not 0"),
])
def test_a_dataframe_the_table_cannot_hold_is_refused_before_the_run(program, travelmode, travelmode_model,
                                                                     change, expected):
    frame = travelmode.head(3).copy()
    frame.index = ["a", "b", "c"]
    with pytest.raises(ValueError, match=expected):
        choicefit.fit(travelmode_model, data=change(frame), binary=program)


def test_boolean_columns_are_written_as_1_and_0(program, travelmode, travelmode_model):
    frame = travelmode.assign(air_ok=travelmode["mode"] > 0)
    results = choicefit.fit(travelmode_model + "available AIR = air_ok\n", data=frame, binary=program)
    assert results.fit["log_likelihood"] == pytest.approx(-199.1284, abs=1e-4)
