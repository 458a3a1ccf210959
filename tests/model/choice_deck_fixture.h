#pragma once
// A small in-memory data set for the correlation passes: the model structure,
// the statistics the data pass would compute (shares, availability counts,
// column means), the raw records written to a scratch channel, and a report
// channel whose text can be read back.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/scratch_file.h"
#include "common/text_channel.h"
#include "model/column_statistics.h"
#include "model/model_structure.h"
#include "results/captured_channel.h"

namespace choicefit::testing {

inline std::string Pad10(const std::string& name) {
  std::string s = name.substr(0, 10);
  s.resize(10, ' ');
  return s;
}

// Observation: nvar values, then nalt choice values (-1 = not available).
using Observation = std::vector<double>;

struct ChoiceDeck {
  ModelStructure model;
  ColumnStatistics stats;
  std::vector<Observation> observations;

  // Alternatives k = 0..ndv-1 use choice field k + 1; columns[k] lists the
  // variable numbers of columns 0..niv-1 (0 = absent).
  ChoiceDeck(const std::vector<std::string>& variable_names, const std::vector<std::string>& alternative_names,
             const std::vector<std::vector<int>>& columns) {
    model.nvax = model.nvar = static_cast<int>(variable_names.size());
    model.nalt = model.ndv = static_cast<int>(alternative_names.size());
    model.niv = static_cast<int>(columns.front().size());
    for (const auto& n : variable_names) model.variable_names.push_back(Pad10(n));
    for (const auto& n : alternative_names) model.alternative_names.push_back(Pad10(n));
    for (int k = 0; k < model.ndv; ++k) {
      model.alternative_code[k] = k + 1;
      for (int j = 0; j < model.niv; ++j) model.variable[k][j] = columns[k][j];
    }
    stats.scale_factor.fill(1.0);
  }

  double Value(const Observation& o, int k, int j) const { return o[model.variable[k][j] - 1]; }
  double Choice(const Observation& o, int k) const { return o[model.nvar + model.alternative_code[k] - 1]; }

  // The statistics of the data pass that the correlation passes read.
  void ComputeStatistics() {
    stats.nobs = static_cast<int>(observations.size());
    for (int k = 0; k < model.ndv; ++k) {
      int n = 0;
      double choice_sum = 0;
      std::vector<double> sum(model.niv, 0.0);
      for (const Observation& o : observations) {
        if (Choice(o, k) < 0) continue;
        ++n;
        choice_sum += Choice(o, k);
        for (int j = 0; j < model.niv; ++j) {
          if (model.variable[k][j] != 0) sum[j] += Value(o, k, j);
        }
      }
      stats.availability_count[k] = n;
      stats.available_share[model.alternative_code[k] - 1] = choice_sum / n;
      for (int j = 0; j < model.niv; ++j) stats.column_mean[k][j] = sum[j] / n;
    }
  }

  // The channel's share of the records (all, unless it holds a share).
  void WriteRecords(ScratchFile& channel) const {
    channel.Rewind();
    for (std::size_t t = 0; t < observations.size(); ++t) {
      if (channel.share().Keeps(static_cast<long>(t))) channel.Write(observations[t]);
    }
  }
};

// Pearson correlation of the choice value of alternative k with f(value of column j)
// over the observations where k is available; 0 when either side is constant.
template <class F>
double Pearson(const ChoiceDeck& deck, int k, int j, F f) {
  double n = 0, sy = 0, sx = 0;
  for (const Observation& o : deck.observations) {
    if (deck.Choice(o, k) < 0) continue;
    n += 1;
    sy += deck.Choice(o, k);
    sx += f(deck.Value(o, k, j));
  }
  const double my = sy / n, mx = sx / n;
  double cxy = 0, cxx = 0, cyy = 0;
  for (const Observation& o : deck.observations) {
    if (deck.Choice(o, k) < 0) continue;
    const double dy = deck.Choice(o, k) - my;
    const double dx = f(deck.Value(o, k, j)) - mx;
    cxy += dx * dy;
    cxx += dx * dx;
    cyy += dy * dy;
  }
  if (cxx == 0 || cyy == 0) return 0;
  return cxy / std::sqrt(cxx * cyy);
}

inline double Pearson(const ChoiceDeck& deck, int k, int j) {
  return Pearson(deck, k, j, [](double x) { return x; });
}

// Numbers in fixed-width fields of a report line, starting at column `first`
// (0-based), each `width` characters wide, as many as the line holds.
inline std::vector<double> Fields(const std::string& line, std::size_t first, std::size_t width) {
  std::vector<double> values;
  for (std::size_t at = first; at + width <= line.size() || at < line.size(); at += width) {
    std::string field = line.substr(at, width);
    for (char& c : field) {
      if (c == 'D') c = 'E';
    }
    values.push_back(std::stod(field));
  }
  return values;
}

}  // namespace choicefit::testing
