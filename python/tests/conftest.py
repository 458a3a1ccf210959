import os
import sys
from pathlib import Path

import pandas as pd
import pytest

PYTHON = Path(__file__).resolve().parents[1]
REPOSITORY = PYTHON.parent
sys.path.insert(0, str(PYTHON))  # the package of this checkout, installed or not


@pytest.fixture(scope="session")
def program():
    """The program under test: $CHOICEFIT (as `make test` sets it), else this checkout's build."""
    path = os.environ.get("CHOICEFIT") or str(REPOSITORY / "build" / "src" / "choicefit")
    if not os.access(path, os.X_OK):
        pytest.fail(f"no choicefit program at {path}: build it with `make program` or set CHOICEFIT")
    return os.path.abspath(path)


@pytest.fixture(scope="session")
def travelmode():
    """TravelMode one row per traveller, built here from the long table as R distributes
    it (one row per traveller and mode): gcost_air ... wait_car, income, and mode coded
    1 air, 2 train, 3 bus, 4 car."""
    long = pd.read_csv(REPOSITORY / "examples" / "long_table" / "travelmode_long.csv")
    wide = long.pivot(index="individual", columns="mode", values=["gcost", "wait"])
    wide.columns = [f"{variable}_{mode}" for variable, mode in wide.columns]
    codes = {"air": 1, "train": 2, "bus": 3, "car": 4}
    wide["mode"] = long[long["choice"] == "yes"].set_index("individual")["mode"].map(codes)
    wide["income"] = long.groupby("individual")["income"].first()
    assert len(wide) == 210 and wide["mode"].notna().all()
    return wide.reset_index()


# Greene's conditional logit on TravelMode, written for the DataFrame above.
TRAVELMODE_MODEL = """\
# TravelMode: Greene's conditional logit
choice mode: 1 AIR, 2 TRAIN, 3 BUS, 4 CAR
parameters
  ASC_AIR    0
  ASC_TRAIN  0
  ASC_BUS    0
  GC         0
  TTME       0
  HINC_AIR   0
utility AIR   = ASC_AIR   + GC * gcost_air   + TTME * wait_air + HINC_AIR * income
utility TRAIN = ASC_TRAIN + GC * gcost_train + TTME * wait_train
utility BUS   = ASC_BUS   + GC * gcost_bus   + TTME * wait_bus
utility CAR   =             GC * gcost_car   + TTME * wait_car
"""


@pytest.fixture(scope="session")
def travelmode_model():
    return TRAVELMODE_MODEL
