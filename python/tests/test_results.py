"""Results read back from results files: of a run from Python, of a classic control
input run on the command line, and the files that are not results files; the
parameters' labels; finding the program."""
import json
import re
import shutil
import subprocess

import pandas as pd
import pytest

import choicefit
from conftest import REPOSITORY


def printed(report, caption):
    return float(re.search(re.escape(caption) + r"\s*=\s*(\S+)", report).group(1))


def test_read_results_gives_what_the_run_gave(program, travelmode, travelmode_model, tmp_path):
    ran = choicefit.fit(travelmode_model, data=travelmode, binary=program, workdir=tmp_path, probabilities=True)
    stored = choicefit.read_results(tmp_path / "Results1.json", probabilities=tmp_path / "probabilities.csv")

    pd.testing.assert_frame_equal(stored.parameters, ran.parameters)
    pd.testing.assert_frame_equal(stored.covariance, ran.covariance)
    pd.testing.assert_frame_equal(stored.elasticities, ran.elasticities)
    pd.testing.assert_frame_equal(stored.probabilities, ran.probabilities)
    pd.testing.assert_series_equal(stored.fit, ran.fit)
    assert stored.report is None and stored.json == ran.json
    # The results file's figures against the report's printed ones.
    assert stored.fit["log_likelihood"] == pytest.approx(printed(ran.report, "log likelihood at convergence"), abs=1e-4)
    assert stored.fit["log_likelihood_constants_only"] == pytest.approx(
        printed(ran.report, "log likelihood with constants only"), abs=1e-4)
    assert stored.fit["lr_constants_only"] == pytest.approx(printed(ran.report, "likelihood ratio test ( 3 d.f.)"),
                                                            abs=1e-4)
    # A folder holding one results file is read as that file.
    pd.testing.assert_frame_equal(choicefit.read_results(tmp_path).parameters, ran.parameters)


def test_read_results_of_a_mixed_logit_run_on_the_command_line(program, tmp_path):
    folder = tmp_path / "mixed"
    shutil.copytree(REPOSITORY / "examples" / "mixed", folder)
    with open(folder / "mixed.in") as deck, open(folder / "report.txt", "w") as report:
        subprocess.run([program], stdin=deck, stdout=report, cwd=folder, check=True)
    [results_file] = folder.glob("Results*.json")
    results = choicefit.read_results(results_file)

    doc = json.loads(results_file.read_text())
    assert results.variant == "MIXED LOGIT"
    assert results.parameters.index.is_unique and len(results.parameters) == len(doc["parameters"])
    assert {"CONSTANT:TRAIN", "CONSTANT:BUS"} <= set(results.parameters.index)
    assert list(results.parameters["estimate"]) == [p["estimate"] for p in doc["parameters"]]
    random = doc["mixed"]["random_coefficients"]
    assert results.conditionals.shape == (doc["mixed"]["persons"], len(random))
    assert results.conditionals.index.name == "person"
    for column, c in zip(results.conditionals.columns, random):
        assert column.startswith(c["name"])


@pytest.mark.parametrize("content, expected", [
    (None, r"expected one results file Results<NUMVT>.json in the folder, found 0"),
    ('{"schema": 1, "parameters": []}', r"Results1.json: not a choicefit results file"),
    ('{"schema": 2, "program": {"name": "choicefit"}}', r"schema 2; this package reads schema 1"),
    ('{"schema": 1, "program"', r"Results1.json: not a results file"),
])
def test_read_results_refuses_what_is_not_a_results_file(tmp_path, content, expected):
    if content is not None:
        (tmp_path / "Results1.json").write_text(content)
    with pytest.raises((ValueError, FileNotFoundError), match=expected):
        choicefit.read_results(tmp_path)


@pytest.mark.parametrize("entries, expected", [
    # Names that are unique flow through as they are.
    ([("ASC_AIR", "specific", ["AIR"]), ("GC", "generic", ["AIR", "TRAIN"]), ("L_LAND", "nest", ["TRAIN", "BUS"])],
     ["ASC_AIR", "GC", "L_LAND"]),
    # Constants, all named CONSTANT, by their alternative.
    ([("CONSTANT", "specific", ["AIR"]), ("HINC", "specific", ["AIR"]), ("CONSTANT", "specific", ["TRAIN"])],
     ["CONSTANT:AIR", "HINC", "CONSTANT:TRAIN"]),
    # A name repeated without one alternative each: by its index.
    ([("B", "generic", ["AIR", "TRAIN"]), ("B", "generic", ["AIR", "TRAIN"]), ("B", "specific", ["AIR"])],
     ["B:1", "B:2", "B:AIR"]),
])
def test_parameter_labels(entries, expected):
    doc = [{"index": i + 1, "name": name, "kind": kind, "alternatives": [{"alternative": a} for a in alternatives]}
           for i, (name, kind, alternatives) in enumerate(entries)]
    assert choicefit.parameter_labels(doc) == expected


def test_summary_lists_every_parameter_and_the_fit(program, travelmode, travelmode_model, capsys):
    results = choicefit.fit(travelmode_model, data=travelmode, binary=program)
    results.summary()
    out = capsys.readouterr().out
    assert "log-likelihood -199.1284 (constants only -283.7588" in out
    for label, row in results.parameters.iterrows():
        line = next(line for line in out.splitlines() if line.startswith(label + " "))
        t = float(line.split()[3])
        assert t == pytest.approx(row["t_value"], abs=5e-4)


def executable(folder, name="choicefit"):
    folder.mkdir(exist_ok=True)
    path = folder / name
    path.write_text("#!/bin/sh\n")
    path.chmod(0o755)
    return str(path)


@pytest.mark.parametrize("where", ["nowhere", "binary missing", "CHOICEFIT missing", "binary not executable"])
def test_the_program_not_found_names_the_three_places(tmp_path, monkeypatch, where, travelmode_model):
    monkeypatch.delenv("CHOICEFIT", raising=False)
    monkeypatch.setenv("PATH", str(tmp_path))
    binary = None
    if where == "binary missing":
        binary = str(tmp_path / "no" / "choicefit")
    elif where == "CHOICEFIT missing":
        monkeypatch.setenv("CHOICEFIT", str(tmp_path / "no" / "choicefit"))
    elif where == "binary not executable":
        binary = tmp_path / "plain"
        binary.write_text("")
    with pytest.raises(choicefit.ProgramNotFoundError) as failure:
        choicefit.fit(travelmode_model, binary=binary)
    message = str(failure.value)
    assert "binary=" in message and "CHOICEFIT" in message and "PATH" in message
    if binary is not None:
        assert f"binary='{binary}' is not an executable file" in message
    if where == "CHOICEFIT missing":
        assert f"CHOICEFIT='{tmp_path / 'no' / 'choicefit'}' is not an executable file" in message


def test_the_program_is_taken_from_binary_then_choicefit_then_the_path(tmp_path, monkeypatch):
    on_path = executable(tmp_path / "path")
    from_environment = executable(tmp_path / "environment")
    given = executable(tmp_path / "given")
    monkeypatch.setenv("PATH", str(tmp_path / "path"))
    monkeypatch.delenv("CHOICEFIT", raising=False)
    assert choicefit.find_program() == on_path
    monkeypatch.setenv("CHOICEFIT", from_environment)
    assert choicefit.find_program() == from_environment
    assert choicefit.find_program(given) == given
