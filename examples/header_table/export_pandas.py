# Writes from_pandas.csv: the observations of ../logit/logit.dat as pandas exports
# them. The choices start as an analyst usually holds them, a choice code (MODE)
# and an availability column per alternative, and become the 1/0/-1 choice fields.
import pandas as pd

variables = ["CONSTANT", "COST_TRAIN", "TIME_TRAIN", "COST_BUS", "TIME_BUS", "COST_CAR", "TIME_CAR", "INCOME"]
alternatives = ["TRAIN", "BUS", "CAR"]
widths = [2, 6, 5, 6, 5, 6, 5, 5, 3, 3, 3]  # the layout (f2.0,3(f6.2,f5.2),f5.2,3f3.0)
df = pd.read_fwf("../logit/logit.dat", widths=widths, skiprows=3, header=None,
                 names=variables + alternatives)
df["MODE"] = df[alternatives].values.argmax(axis=1) + 1
for alt in alternatives:
    df["AV_" + alt] = 1
df = df.drop(columns=alternatives)

# Choice code and availability to the 1/0/-1 choice fields of the fields form (a DATA
# group with FORM='CHOICE' reads MODE and the AV_ columns as they are: ../choice_column/).
for k, alt in enumerate(alternatives, start=1):
    df[alt] = (df["MODE"] == k).astype(int)
    df.loc[df["AV_" + alt] == 0, alt] = -1

df[variables + alternatives].to_csv("from_pandas.csv", index=False)
