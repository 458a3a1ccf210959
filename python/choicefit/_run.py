"""Running the program on a model file and a DataFrame."""
import contextlib
import json
import numbers
import os
import re
import shutil
import subprocess
import tempfile
import warnings
from pathlib import Path

import numpy as np
import pandas as pd

from ._results import Results, read_conditionals, read_probabilities

DATA_FILE = "choicefit_data.csv"
PROBABILITIES_FILE = "probabilities.csv"

# A statement that begins with the name `data` names the data file: the rest of
# its line, blanks trimmed.
_DATA_LINE = re.compile(r"^([ \t]*)data(?![A-Za-z0-9_.])[^\n]*$", re.MULTILINE)
# `set NUMVT N` (or `set number N`) numbers the results file.
_NUMVT = re.compile(r"^[ \t]*set[ \t]+(?:NUMVT|number)[ \t]+(\+?[0-9.]+(?:[eE][+-]?[0-9]+)?)", re.MULTILINE)
# Where a message of the program names a line of the table written from a DataFrame.
_TABLE_LINE = re.compile(r"\(file '(?:[^']*/)?" + re.escape(DATA_FILE) + r"'\), line (\d+)")


class RunError(RuntimeError):
    """A run of the program that failed: message is what it wrote on standard
    error, exit_status its exit status (negative: ended by that signal), report
    the report up to the failure."""

    def __init__(self, message, exit_status, *, report="", stderr="", command=()):
        super().__init__(f"{message} (exit status {exit_status})")
        self.message = message
        self.exit_status = exit_status
        self.report = report
        self.stderr = stderr
        self.command = list(command)


class ProgramNotFoundError(FileNotFoundError):
    """The choicefit program is in none of the three places it is looked for."""


class ChoicefitWarning(UserWarning):
    """A warning of the program (a line 'choicefit: warning: ...' on standard error)."""


_WHERE = ("give its path as binary=..., set the environment variable CHOICEFIT to it, "
          "or put choicefit on the PATH (it is built as build/src/choicefit by `make program`)")


def find_program(binary=None):
    """The program's path: binary if given, else $CHOICEFIT if set, else choicefit on the PATH."""
    for given, source in ((binary, "binary="), (os.environ.get("CHOICEFIT"), "CHOICEFIT=")):
        if given is None or given == "":
            continue
        given = os.fspath(given)
        found = shutil.which(given) if os.sep not in given else (given if _executable(given) else None)
        if found is None:
            raise ProgramNotFoundError(f"choicefit: {source}'{given}' is not an executable file; {_WHERE}")
        return os.path.abspath(found)
    found = shutil.which("choicefit")
    if found is None:
        raise ProgramNotFoundError(f"choicefit: the program was not found: no binary= argument, no CHOICEFIT "
                                   f"environment variable and no choicefit on the PATH; {_WHERE}")
    return os.path.abspath(found)


def _executable(path):
    return os.path.isfile(path) and os.access(path, os.X_OK)


def _model_source(model):
    """(text, path): the model file's text, and its path when given as one."""
    if isinstance(model, os.PathLike) or (isinstance(model, str) and "\n" not in model):
        path = Path(model)
        if not path.is_file():
            raise FileNotFoundError(f"model file '{model}' not found (a model's text holds its statements "
                                    "on several lines)")
        return path.read_text(encoding="utf-8"), path.resolve()
    if isinstance(model, str):
        return model, None
    raise TypeError(f"model is the text of a model file or a path to one, not {type(model).__name__}")


def _with_data(text, data_path):
    """The model text with its data statement naming data_path (one added at the end when it has none)."""
    if _DATA_LINE.search(text):
        return _DATA_LINE.sub(lambda m: m.group(1) + "data " + data_path, text, count=1)
    return text + ("" if text.endswith("\n") else "\n") + "data " + data_path + "\n"


def _data_path_from(text, folder):
    """The path the data statement names, taken relative to folder; None when there is none."""
    m = _DATA_LINE.search(text)
    if not m:
        return None
    named = m.group(0).strip()[len("data"):].strip()
    return named if not named or os.path.isabs(named) else os.path.join(folder, named)


def write_table(data, path):
    """Writes a DataFrame as the table a model file reads: a header row, numbers
    only. Boolean columns become 1 and 0; a missing or infinite value, or a column
    that is not numeric, is refused naming the column and the row."""
    if not isinstance(data, pd.DataFrame):
        raise TypeError(f"data is a pandas DataFrame, not {type(data).__name__}")
    if data.empty:
        raise ValueError("data: the DataFrame has no rows or no columns")
    names = [c for c in data.columns if not isinstance(c, str)]
    if names:
        raise ValueError(f"data: the column names are the names the model uses, so text; not {names[0]!r}")
    repeated = data.columns[data.columns.duplicated()]
    if len(repeated):
        raise ValueError(f"data: the column name '{repeated[0]}' is given twice")
    table = {}
    for position, column in enumerate(data.columns):
        values = data.iloc[:, position]
        if pd.api.types.is_bool_dtype(values):
            table[column] = values.astype(int)
            continue
        if not pd.api.types.is_numeric_dtype(values) or pd.api.types.is_complex_dtype(values):
            label = values.index[0]
            raise ValueError(f"data: column '{column}' is not numeric (dtype {values.dtype}, at index {label!r}: "
                             f"{values.iloc[0]!r}); every column of the table must hold numbers: drop the column "
                             "or code it as numbers")
        numbers = values.to_numpy(dtype="float64", na_value=np.nan)
        bad = ~np.isfinite(numbers)
        if bad.any():
            first = int(np.flatnonzero(bad)[0])
            raise ValueError(f"data: column '{column}' has {int(bad.sum())} missing or infinite value(s), the first "
                             f"at index {values.index[first]!r} ({values.iloc[first]!r}); drop or fill them before "
                             "the fit")
        table[column] = values
    pd.DataFrame(table, columns=data.columns).to_csv(path, index=False, lineterminator="\n")


def _name_rows(message, index):
    """The program's message with each line of the written table it names followed
    by the DataFrame row it came from (line 2 is the first row)."""
    def row(m):
        position = int(m.group(1)) - 2
        if 0 <= position < len(index):
            return (f"(file '{DATA_FILE}', written from the DataFrame), line {m.group(1)} "
                    f"(DataFrame row {position}, index {index[position]!r})")
        return m.group(0)
    return _TABLE_LINE.sub(row, message)


@contextlib.contextmanager
def _run_folder(workdir):
    if workdir is None:
        with tempfile.TemporaryDirectory(prefix="choicefit-") as folder:
            yield Path(folder), None
    else:
        folder = Path(workdir).resolve()
        folder.mkdir(parents=True, exist_ok=True)
        yield folder, folder


def fit(model, data=None, *, robust=False, refine=False, threads=None, probabilities=False, html=False,
        workdir=None, binary=None):
    """Runs choicefit on a model file and returns its Results.

    model          the text of a model file, or a path to one
    data           a DataFrame, written to a CSV that the model's data statement then
                   names; None: the model file names its data (a relative path is
                   taken from the model file's folder, or for a text from the
                   current folder)
    robust, refine the program's --robust and --refine
    threads        its --threads N (default: one per processor)
    probabilities  True: every observation's probabilities as Results.probabilities
    html           True: the results page as Results.html (and <model>.html in workdir)
    workdir        the folder for the run's files, kept; by default a temporary
                   folder, removed after the run
    binary         the program; by default $CHOICEFIT, then choicefit on the PATH

    Raises RunError with the program's message and exit status when the run fails.
    """
    program = find_program(binary)
    text, source = _model_source(model)
    if threads is not None and (isinstance(threads, bool) or not isinstance(threads, numbers.Integral) or threads < 1):
        raise ValueError(f"threads is a number of threads of 1 or more, not {threads!r}")
    m = _NUMVT.search(text)
    numvt = int(float(m.group(1))) if m else 1
    with _run_folder(workdir) as (folder, kept):
        stem = source.stem if source is not None else "model"
        model_path = source
        if data is not None:
            if source is not None and (folder / f"{stem}.model").resolve() == source:
                raise ValueError(f"workdir is the folder of the model file {source}, which the run would overwrite "
                                 "with the model naming the DataFrame's table; choose another workdir")
            write_table(data, folder / DATA_FILE)
            text = _with_data(text, DATA_FILE)
            model_path = None
        elif source is None:
            named = _data_path_from(text, os.getcwd())
            if named:
                text = _with_data(text, named)
        if model_path is None:
            model_path = folder / f"{stem}.model"
            model_path.write_text(text, encoding="utf-8")
            model_path = Path(model_path.name)  # run in its folder: the messages name it as written
        results_file = folder / f"Results{numvt}.json"
        probabilities_file = folder / PROBABILITIES_FILE
        html_file = folder / f"{stem}.html"
        command = [program]
        command += ["--robust"] if robust else []
        command += ["--refine"] if refine else []
        command += ["--threads", str(threads)] if threads is not None else []
        command += ["--probabilities", str(probabilities_file)] if probabilities else []
        command += ["--html", str(html_file)] if html else []
        command.append(str(model_path))
        run = subprocess.run(command, cwd=folder, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                             errors="replace")
        index = data.index if data is not None else []
        if run.returncode != 0:
            message = "\n".join(line for line in run.stderr.splitlines() if not _is_warning(line)).strip()
            if run.returncode < 0:
                message = (message + "\n" if message else "") + f"choicefit ended by signal {-run.returncode}"
            raise RunError(_name_rows(message or "choicefit failed without a message", index), run.returncode,
                           report=run.stdout, stderr=run.stderr, command=command)
        for line in run.stderr.splitlines():
            if _is_warning(line):
                warnings.warn(_name_rows(line, index), ChoicefitWarning, stacklevel=2)
        if not results_file.exists():
            raise RunError(f"choicefit completed but wrote no results file {results_file.name}", 0,
                           report=run.stdout, stderr=run.stderr, command=command)
        with open(results_file, encoding="utf-8") as f:
            doc = json.load(f)
        conditionals_file = folder / f"Conditionals{numvt}.csv"
        return Results(
            doc,
            report=run.stdout,
            probabilities=read_probabilities(probabilities_file) if probabilities else None,
            conditionals=read_conditionals(conditionals_file) if "mixed" in doc and conditionals_file.exists() else None,
            html=html_file.read_text(encoding="utf-8") if html else None,
            messages=run.stderr,
            folder=kept,
        )


def _is_warning(line):
    return line.startswith("choicefit: warning:")
