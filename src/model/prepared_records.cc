#include "model/prepared_records.h"

#include <array>
#include <vector>

#include "model/box_cox_transform.h"
#include "model/scratch_records.h"

namespace choicefit {

void WritePreparedRecords(const ModelStructure& s, const ColumnStatistics& st, int nwt, ScratchFile& raw,
                          ScratchFile& prepared) {
  const RawRecordShape raw_shape{s.nvar, s.nalt};
  const PreparedRecordShape shape(s, st.scale_factor, nwt);

  // Per column: the fixed lambda to apply, if any.
  std::array<bool, kMaxColumns> fixed_lambda{};
  std::array<double, kMaxColumns> lambda{};
  for (int j = 0; j < s.niv; ++j) {
    const int group = s.lambda_group[j];
    if (group != 0 && s.lambda_type[group - 1] == 0) {
      fixed_lambda[j] = true;
      lambda[j] = s.lambda_value[group - 1];
    }
  }
  // A raw value as the record keeps it: scaled by the factor the variable carries and
  // divided by it again.
  const auto raw_value = [&](const double* in, int v) {
    const double factor = shape.variable_scale(v);
    return in[v - 1] * factor / factor;
  };

  std::vector<double> record(shape.length(), 0.0);
  raw.Rewind();
  prepared.Rewind();
  // The constants-only pass reads the weight and the choice values alone.
  prepared.KeepLeadingPart(shape.choice_offset() + static_cast<std::size_t>(s.ndv));
  // A file that holds a share of the records gives its share of the prepared ones.
  const RecordShare share = raw.share();
  prepared.HoldShare(share);
  for (int t = 0; t < st.nobs; ++t) {
    if (!share.Keeps(t)) continue;
    const double* in = raw.ReadRequired(raw_shape.length(), t, st.nobs);
    if (shape.has_weight()) record[0] = raw_value(in, nwt);
    for (int k = 0; k < s.ndv; ++k) record[shape.choice_offset() + k] = in[raw_shape.choice(s.alternative_code[k])];
    for (int k = 0; k < s.ndv; ++k) {
      for (int j = 0; j < s.niv; ++j) {
        const int v = s.variable[k][j];
        if (v == 0) continue;
        double value = in[v - 1] * st.scale_factor[j];
        if (fixed_lambda[j]) value = BoxCoxValue(value, lambda[j]);
        record[shape.ColumnIndex(k, j)] = value;
      }
    }
    for (int r = 0; r < shape.raw_count(); ++r) record[shape.raw_offset() + r] = raw_value(in, shape.raw_variable(r));
    prepared.Write(record);
  }
}

}  // namespace choicefit
