"""choicefit from Python: run the program on a model file and a pandas DataFrame,
and read its results back as DataFrames.

    import choicefit
    results = choicefit.fit(model_text, data=frame)
    results.parameters          # estimate, std_error, t_value, ... by parameter
    results.summary()

The program itself is found from fit(binary=...), the environment variable
CHOICEFIT, or the PATH.
"""
from ._results import Results, parameter_labels, read_results
from ._run import ChoicefitWarning, ProgramNotFoundError, RunError, find_program, fit

__version__ = "0.1.0"
__all__ = ["fit", "read_results", "Results", "RunError", "ProgramNotFoundError", "ChoicefitWarning",
           "find_program", "parameter_labels"]
