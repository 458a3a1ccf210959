/*
 * Turns a parsed model file into programs over numbered slots, then runs them for each data row.
 * BindModel gives the data columns the first slots and the derived variables the next ones,
 * compiles every expression against the names visible at that point, and numbers coefficients and
 * lambdas by first use. RowEvaluator keeps one slot array and one stack for all programs: Evaluate
 * fills the columns, then the derived slots, then works out exclusion, weight, panel,
 * availability, choice and utility data in that order.
 */
#include "modelfile/bound_model.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "modelfile/name_suggestions.h"
#include "modelfile/number_text.h"

namespace choicefit::modelfile {
namespace {


// Returns the position of the name, appending it on first sight. Positions already handed out stay
// valid because nothing is removed or reordered.
int IndexOf(std::vector<std::string>& list, const std::string& name) {
  const auto it = std::find(list.begin(), list.end(), name);
  if (it != list.end()) return static_cast<int>(it - list.begin());
  list.push_back(name);
  return static_cast<int>(list.size()) - 1;
}

}  // namespace

BoundModel BindModel(const ModelFile& m, std::span<const std::string> columns) {
  BoundModel b;
  b.columns = static_cast<int>(columns.size());
  b.slot_names.assign(columns.begin(), columns.end());
  std::vector<std::string> parameters;
  for (const ParameterDeclaration& p : m.parameters) parameters.push_back(p.name);
  int visible = b.columns;  // slots a program may read: the columns and the variables defined so far
  // Reads visible by reference, so the same lambda sees more names as the derived variables are
  // added.
  auto resolve = [&](std::string_view name) -> std::optional<int> {
    for (int s = visible - 1; s >= 0; --s) {
      if (b.slot_names[static_cast<std::size_t>(s)] == name) return s;
    }
    return std::nullopt;
  };
  // Picks the most specific explanation for a name that did not resolve. A derived variable is
  // looked for first, which also covers one that refers to itself, since its own name is not yet
  // visible while it is compiled.
  auto unknown = [&](const Node& n) {
    for (const DerivedVariable& d : m.derived) {
      if (d.name == n.name) {
        ThrowAt(m.file, n.place, "'" + n.name + "' is used above its definition on line " + std::to_string(d.place.line));
      }
    }
    if (std::find(parameters.begin(), parameters.end(), n.name) != parameters.end()) {
      ThrowAt(m.file, n.place, "'" + n.name + "' is a parameter: parameters stand only in utilities, as coefficients");
    }
    std::vector<std::string> known(b.slot_names.begin(), b.slot_names.begin() + visible);
    known.insert(known.end(), parameters.begin(), parameters.end());
    ThrowAt(m.file, n.place,
            "'" + n.name + "' is not a column of the data, a variable defined above or a parameter" + DidYouMean(n.name, known));
  };
  // Keeps the largest stack need of all programs, so that one buffer of that size serves each of
  // them.
  auto compile = [&](const Expression& e) {
    DataProgram p(e, m.file, resolve, unknown);
    b.stack_size = std::max(b.stack_size, p.stack_size());
    return p;
  };
  for (const DerivedVariable& d : m.derived) {
    if (std::find(columns.begin(), columns.end(), d.name) != columns.end()) {
      ThrowAt(m.file, d.place, "'" + d.name + "' is a column of the data: a derived variable needs a name of its own");
    }
    // The definition is compiled before its name becomes visible. With 3 data columns, derived[0]
    // fills slot 3 and can read slots 0 to 2; derived[1] fills slot 4 and can read slot 3 as well.
    b.derived.push_back(compile(d.value));
    b.slot_names.push_back(d.name);
    ++visible;
  }
  b.slots = visible;
  if (m.exclude) b.exclude = compile(*m.exclude);
  if (m.weight) b.weight = compile(*m.weight);
  if (m.panel) b.panel = compile(*m.panel);
  const std::optional<int> choice = resolve(m.choice_column);
  if (!choice) {
    ThrowAt(m.file, m.choice_place,
            "the choice column '" + m.choice_column + "' is not a column of the data or a derived variable" +
                DidYouMean(m.choice_column, b.slot_names));
  }
  b.choice_slot = *choice;
  for (const ChoiceCode& c : m.alternatives) {
    b.codes.push_back(c.code);
    b.alternatives.push_back(c.alternative);
  }
  const std::size_t n_alt = b.alternatives.size();
  b.available.resize(n_alt);
  for (const Availability& a : m.availabilities) {
    // Relies on the named alternative being in b.alternatives. An alternative that no availability
    // mentions keeps an empty program, which Evaluate reads as available.
    const auto k = static_cast<std::size_t>(std::find(b.alternatives.begin(), b.alternatives.end(), a.alternative) -
                                            b.alternatives.begin());
    b.available[k] = compile(a.value);
  }
  b.terms.resize(n_alt);
  // Coefficients in the order of the alternatives' utilities, then of their terms.
  for (std::size_t k = 0; k < n_alt; ++k) {
    const auto u = std::find_if(m.utilities.begin(), m.utilities.end(),
                                [&](const Utility& x) { return x.alternative == b.alternatives[k]; });
    for (const UtilityTerm& t : u->terms) {
      TermProgram tp;
      tp.coefficient = IndexOf(b.coefficients, t.parameter);
      if (!t.lambda.empty()) tp.lambda = IndexOf(b.lambdas, t.lambda);
      if (!t.constant) tp.data = compile(t.data);
      // Terms of one coefficient add up their data, so they must share the transform.
      for (const TermProgram& other : b.terms[k]) {
        // The comparison includes -1, so using a coefficient once with a boxcox lambda and once
        // without is refused too.
        if (other.coefficient == tp.coefficient && other.lambda != tp.lambda) {
          ThrowAt(m.file, t.place, "'" + t.parameter + "' enters the utility of " + b.alternatives[k] +
                                       " twice with different boxcox transforms");
        }
      }
      b.terms[k].push_back(std::move(tp));
    }
  }
  // Checked after all utilities are bound, because a name may serve as a lambda in one alternative
  // and as a coefficient in a later one.
  for (const std::string& l : b.lambdas) {
    if (std::find(b.coefficients.begin(), b.coefficients.end(), l) != b.coefficients.end()) {
      const auto p = std::find_if(m.parameters.begin(), m.parameters.end(),
                                  [&](const ParameterDeclaration& d) { return d.name == l; });
      ThrowAt(m.file, p->place, "'" + l + "' is both a coefficient and a boxcox lambda");
    }
  }
  return b;
}

// Holds a reference to the model, which must therefore outlive the evaluator.
RowEvaluator::RowEvaluator(const BoundModel& model)
    : model_(model),
      slots_(static_cast<std::size_t>(model.slots)),
      stack_(model.stack_size) {
  for (std::size_t i = 0; i < model.derived.size(); ++i) {
    derived_roles_.push_back("the variable " + model.slot_names[static_cast<std::size_t>(model.columns) + i]);
  }
  values_.available.resize(model.alternatives.size());
  values_.x.resize(model.alternatives.size() * model.coefficients.size());
}

// Turns a fault into an IoError at the data row; the role tells the reader which part of the model
// was being computed.
double RowEvaluator::Run(const DataProgram& p, const ErrorPlace& where, const char* role) {
  const Evaluation e = p.Evaluate(slots_, stack_);
  if (e.fault != EvaluationFault::kNone) {
    throw IoError(where, std::string(role) + ": " + p.FaultMessage(e, slots_));
  }
  return e.value;
}

// The result refers to a member that the next call overwrites, so a caller that needs a row longer
// must copy it.
const RowValues& RowEvaluator::Evaluate(std::span<const double> columns, const ErrorPlace& where) {
  std::copy(columns.begin(), columns.end(), slots_.begin());
  // Runs in definition order because a derived variable may read the slots of earlier ones.
  for (std::size_t i = 0; i < model_.derived.size(); ++i) {
    slots_[static_cast<std::size_t>(model_.columns) + i] = Run(model_.derived[i], where, derived_roles_[i].c_str());
  }
  RowValues& v = values_;
  v.excluded = model_.exclude && Run(*model_.exclude, where, "exclude") != 0;
  // The other fields still hold what an earlier row left there, so they must not be read when
  // excluded is set.
  if (v.excluded) return v;
  v.weight = model_.weight ? Run(*model_.weight, where, "weight") : 1.0;
  v.panel = model_.panel ? Run(*model_.panel, where, "panel") : 0.0;
  const std::size_t n_alt = model_.alternatives.size();
  for (std::size_t k = 0; k < n_alt; ++k) {
    v.available[k] = !model_.available[k] || Run(*model_.available[k], where, "available") != 0;
  }
  const double code = slots_[static_cast<std::size_t>(model_.choice_slot)];
  v.chosen = -1;
  // Codes are compared exactly. A NaN equals no code and ends in the error below.
  for (std::size_t k = 0; k < n_alt; ++k) {
    if (model_.codes[k] == code) v.chosen = static_cast<int>(k);
  }
  if (v.chosen < 0) {
    throw IoError(where, "the choice " + model_.slot_names[static_cast<std::size_t>(model_.choice_slot)] + " = " +
                             ShortestNumber(code) + " is the code of no alternative");
  }
  if (!v.available[static_cast<std::size_t>(v.chosen)]) {
    throw IoError(where, "the chosen alternative " + model_.alternatives[static_cast<std::size_t>(v.chosen)] +
                             " is not available");
  }
  // The terms are added with +=, so the previous row's data has to be cleared first.
  std::fill(v.x.begin(), v.x.end(), 0.0);
  const std::size_t n_coef = model_.coefficients.size();
  for (std::size_t k = 0; k < n_alt; ++k) {
    for (const TermProgram& t : model_.terms[k]) {
      const double data = t.data ? Run(*t.data, where, "utility") : 1.0;
      // With 3 coefficients, coefficient 2 of alternative 1 sits at 1 * 3 + 2 = 5. Two terms
      // sharing a coefficient, with data 4 and 6, leave 10 there.
      v.x[k * n_coef + static_cast<std::size_t>(t.coefficient)] += data;
    }
  }
  return v;
}

}  // namespace choicefit::modelfile
