/*
 * Fills ExtraParameterTables for the DOGIT, IPT and nested logit variants. SetupExtraParameters
 * clears the tables and writes the defaults; ReadExtraParameterConstraints then reads over them in
 * place, so it must run second, and a slash in a list keeps the defaults behind it.
 * ReadNestRecords stands apart and clears the tables itself. In both readers the index list comes
 * before the values it governs, and CheckIndices turns it into the count of free parameters of
 * that kind.
 */
#include "model/extra_parameter_setup.h"

#include <algorithm>
#include <string>

#include "model/definition_lists.h"

namespace choicefit {
namespace {

// The indices of one kind must run 1..count without gaps (entries sharing an index
// are allowed); returns the count.
int CheckIndices(FreeFormReader& input, const char* kind, std::span<const int> indices) {
  // Starting at 0 makes a list of zeros return 0: all entries are fixed and nothing is free.
  // Indices 1, 0, 2, 1 return 2, with entries 1 and 4 sharing a parameter.
  int largest = 0;
  for (std::size_t i = 0; i < indices.size(); ++i) {
    if (indices[i] < 0) {
      input.lines().Fail(std::string(kind) + " index " + std::to_string(indices[i]) + " of entry " +
                             std::to_string(i + 1) + " is below 0",
                         static_cast<int>(i + 1));
    }
    largest = std::max(largest, indices[i]);
  }
  // Searching upwards names the smallest missing number: 1, 4 fails at 2.
  for (int m = 1; m <= largest; ++m) {
    if (std::find(indices.begin(), indices.end(), m) == indices.end()) {
      input.lines().Fail(std::string(kind) + " indices have a gap: " + std::to_string(m) +
                         " is missing below the largest index " + std::to_string(largest));
    }
  }
  return largest;
}

// Looks at free entries alone: a fixed one (index 0) keeps its value as given and may be negative.
// The indices must already be read, and `indices` must be at least as long as `values`.
void CheckThetaStart(FreeFormReader& input, std::span<const int> indices, std::span<const double> values) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (indices[i] > 0 && values[i] < 0) {
      input.lines().Fail("theta starting value " + std::to_string(values[i]) + " of entry " + std::to_string(i + 1) +
                             " is negative (theta is estimated as the square of its parameter)",
                         static_cast<int>(i + 1));
    }
  }
}

}  // namespace

void SetupExtraParameters(int nopt, int ndv, ExtraParameterTables& tables) {
  // Clearing zeroes the theta values too, which is why NOPT 2 and 3 set indices and a count but no
  // starting values. NOPT 1 reaches the default branch and keeps the cleared tables.
  tables = ExtraParameterTables{};
  const int n = ndv;
  switch (nopt) {
    case 2:
      tables.n_theta = n;
      for (int i = 0; i < n; ++i) tables.theta_index[i] = i + 1;
      break;
    case 3: {
      int next = 0;
      for (int i = 0; i < n; ++i) {
        // With n = 3 the rows become 0 1 2, then 3 0 4, then 5 6 0, and the count ends at 6. The 0
        // on the diagonal fixes theta(i, i) at 0.
        for (int m = 0; m < n; ++m) tables.theta_pair_index[i][m] = i == m ? 0 : ++next;
      }
      tables.n_theta = next;
      break;
    }
    case 4:
    case 5: {
      const double start = nopt == 4 ? 1.0 : 0.0;
      tables.n_phi = n;
      tables.n_mu = n;
      for (int i = 0; i < n; ++i) {
        // Phi and mu are numbered separately, both from 1, so n alternatives give n free
        // parameters of each kind.
        tables.phi_index[i] = i + 1;
        tables.mu_index[i] = i + 1;
        tables.phi[i] = start;
        tables.mu[i] = start;
      }
      break;
    }
    default:
      break;
  }
}

void ReadExtraParameterConstraints(int nopt, int ndv, FreeFormReader& input, ExtraParameterTables& tables) {
  const std::size_t n = static_cast<std::size_t>(ndv);
  input.SkipLine("caption of the extra-parameter records");
  input.SkipLine("caption of the extra-parameter records");
  switch (nopt) {
    case 2: {
      const std::span<int> index(tables.theta_index.data(), n);
      const std::span<double> value(tables.theta.data(), n);
      // The span looks straight into the table, so the indices set up as defaults are replaced in
      // place.
      ReadIntegerList(input, "theta indices", index);
      tables.n_theta = CheckIndices(input, "theta", index);
      ReadDoubleList(input, "theta values", value);
      CheckThetaStart(input, index, value);
      break;
    }
    case 3: {
      // The index lists of all rows come first, then the value lists of all rows: the two are not
      // interleaved.
      for (std::size_t i = 0; i < n; ++i) {
        const std::string what = "theta indices of row " + std::to_string(i + 1);
        ReadIntegerList(input, what, std::span<int>(tables.theta_pair_index[i].data(), n));
      }
      // All rows together must number the parameters without gaps.
      std::array<int, kMaxAlternatives * kMaxAlternatives> all{};
      for (std::size_t i = 0; i < n; ++i) {
        // A row in the table is kMaxAlternatives wide, but n entries of it are in use. They are
        // packed side by side so that no unused column gets into the check: with n = 3 the second
        // row lands in 3..5.
        std::copy_n(tables.theta_pair_index[i].begin(), n, all.begin() + static_cast<std::ptrdiff_t>(i * n));
      }
      tables.n_theta = CheckIndices(input, "theta", std::span<const int>(all.data(), n * n));
      for (std::size_t i = 0; i < n; ++i) {
        const std::string what = "theta values of row " + std::to_string(i + 1);
        const std::span<double> value(tables.theta_pair[i].data(), n);
        ReadDoubleList(input, what, value);
        // Runs row by row, right after the row is read, so a failure is reported while the reader
        // is still at that row.
        CheckThetaStart(input, std::span<const int>(tables.theta_pair_index[i].data(), n), value);
      }
      break;
    }
    case 4:
    case 5: {
      const std::span<int> phi_index(tables.phi_index.data(), n);
      const std::span<int> mu_index(tables.mu_index.data(), n);
      ReadIntegerList(input, "phi indices", phi_index);
      tables.n_phi = CheckIndices(input, "phi", phi_index);
      ReadDoubleList(input, "phi values", std::span<double>(tables.phi.data(), n));
      input.SkipLine("caption of the mu records");
      ReadIntegerList(input, "mu indices", mu_index);
      tables.n_mu = CheckIndices(input, "mu", mu_index);
      ReadDoubleList(input, "mu values", std::span<double>(tables.mu.data(), n));
      break;
    }
    default:
      break;
  }
}

void ReadNestRecords(int ndv, FreeFormReader& input, ExtraParameterTables& tables) {
  tables = ExtraParameterTables{};
  const std::size_t n = static_cast<std::size_t>(ndv);
  input.SkipLine("caption of the nest records");
  const std::span<int> nest(tables.nest.data(), n);
  ReadIntegerList(input, "nest numbers", nest);
  int nests = 0;
  for (std::size_t i = 0; i < n; ++i) {
    // The upper limit also bounds the number of nests by ndv, so the coefficient lists below,
    // which hold one entry per nest, fit in tables sized by alternatives.
    if (nest[i] < 0 || nest[i] > ndv) {
      input.lines().Fail("nest numbers: the nest number " + std::to_string(nest[i]) + " of alternative " +
                             std::to_string(i + 1) + " is not 0..NDV (" + std::to_string(ndv) + ")",
                         static_cast<int>(i + 1));
    }
    nests = std::max(nests, nest[i]);
  }
  // Nest numbers 1, 1, 3 fail here because nest 2 is empty. With no nest at all the loop does not
  // run, and the check after it reports that case.
  for (int m = 1; m <= nests; ++m) {
    if (std::find(nest.begin(), nest.end(), m) == nest.end()) {
      input.lines().Fail("nest numbers: nest " + std::to_string(m) + " has no alternative (the nests are numbered 1.." +
                         std::to_string(nests) + " without gaps)");
    }
  }
  if (nests == 0) input.lines().Fail("nest numbers: no alternative is in a nest");
  tables.n_nests = nests;
  const std::size_t m_count = static_cast<std::size_t>(nests);
  input.SkipLine("caption of the nest coefficient records");
  const std::span<int> index(tables.nest_lambda_index.data(), m_count);
  ReadIntegerList(input, "nest coefficient indices", index);
  // Indices 1, 0, 1 for three nests give one free coefficient, shared by nests 1 and 3, while nest
  // 2 stays fixed at its value.
  tables.n_nest_lambda = CheckIndices(input, "nest coefficient", index);
  const std::span<double> value(tables.nest_lambda.data(), m_count);
  ReadDoubleList(input, "nest coefficient values", value);
  for (std::size_t m = 0; m < m_count; ++m) {
    // Applies to fixed and free coefficients alike. The tables were cleared to 0, so a value left
    // out by a slash is rejected here, and the negated comparison rejects a NaN as well.
    if (!(value[m] > 0)) {
      input.lines().Fail("nest coefficient values: the value " + std::to_string(value[m]) + " of nest " +
                             std::to_string(m + 1) + " is not above 0",
                         static_cast<int>(m + 1));
    }
  }
}

}  // namespace choicefit
