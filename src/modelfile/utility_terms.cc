/*
 * Splits a utility's expression tree into terms that are each linear in one parameter. Terms walks
 * the sums and carries the sign down, Factors flattens each product, and Term picks out the
 * parameter and builds the data expression from what remains. A form that does not fit is refused
 * with the place of the offending node. The input tree is left as it is: each term's data gets its
 * own copied nodes.
 */
#include "modelfile/utility_terms.h"

#include "modelfile/expression_text.h"

namespace choicefit::modelfile {
namespace {

class Splitter {
 public:
  Splitter(const Expression& e, std::string_view file, const IsParameter& is_parameter)
      : e_(e), file_(file), is_parameter_(is_parameter) {}

  // The right side of a minus flips the sign it inherits: a - (b - c) gives +a, -b, +c.
  void Terms(int node, bool negative, std::vector<UtilityTerm>& out) {
    const Node& n = e_.at(node);
    if (n.kind == NodeKind::kAdd || n.kind == NodeKind::kSubtract) {
      Terms(n.children[0], negative, out);
      Terms(n.children[1], n.kind == NodeKind::kSubtract ? !negative : negative, out);
      return;
    }
    // A minus in front of a sum is spread over its terms; in front of anything else it is left for
    // Factors to absorb.
    if (n.kind == NodeKind::kNegate && IsSum(n.children[0])) {
      Terms(n.children[0], !negative, out);
      return;
    }
    out.push_back(Term(node, negative));
  }

 private:
  bool IsSum(int node) const {
    const NodeKind k = e_.at(node).kind;
    return k == NodeKind::kAdd || k == NodeKind::kSubtract;
  }

  // The first parameter name under `node`, or -1.
  int FindParameter(int node) const {
    const Node& n = e_.at(node);
    if (n.kind == NodeKind::kName && is_parameter_(n.name)) return node;
    for (int c : n.children) {
      const int found = FindParameter(c);
      if (found >= 0) return found;
    }
    return -1;
  }

  // One piece of a product: an index into e_, and whether the term is divided by it.
  struct Factor {
    int node;
    bool divides;
  };

  // Flattens a product from left to right and flips `negative` at each minus it removes. A divisor
  // is kept whole: B * x / (y * z) gives B, x and a division by (y * z). Sums are not multiplied
  // out either.
  void Factors(int node, bool divides, bool& negative, std::vector<Factor>& out) {
    const Node& n = e_.at(node);
    if (n.kind == NodeKind::kMultiply && !divides) {
      Factors(n.children[0], false, negative, out);
      Factors(n.children[1], false, negative, out);
      return;
    }
    if (n.kind == NodeKind::kDivide && !divides) {
      Factors(n.children[0], false, negative, out);
      out.push_back({n.children[1], true});
      return;
    }
    if (n.kind == NodeKind::kNegate && !divides) {
      negative = !negative;
      Factors(n.children[0], false, negative, out);
      return;
    }
    out.push_back({node, divides});
  }

  [[noreturn]] void Refuse(int node, const std::string& detail) { ThrowAt(file_, e_.at(node).place, detail); }

  // Children are appended before their parent and their indices rewritten to the new tree, so the
  // returned index is that of the copied root. The node is taken by value to keep the source
  // unchanged.
  int Copy(const Expression& from, int node, Expression& to) {
    Node n = from.at(node);
    for (int& c : n.children) c = Copy(from, c, to);
    to.nodes.push_back(std::move(n));
    return static_cast<int>(to.nodes.size()) - 1;
  }

  int Join(Expression& to, NodeKind kind, int left, int right, SourcePlace place) {
    Node n;
    n.kind = kind;
    n.children = {left, right};
    n.place = place;
    to.nodes.push_back(std::move(n));
    return static_cast<int>(to.nodes.size()) - 1;
  }

  UtilityTerm Term(int node, bool negative) {
    std::vector<Factor> factors;
    Factors(node, false, negative, factors);
    UtilityTerm term;
    int parameter_factor = -1;
    int boxcox_factor = -1;
    for (const Factor& f : factors) {
      const Node& n = e_.at(f.node);
      const int inner = FindParameter(f.node);
      // No parameter inside: pure data, collected further down.
      if (inner < 0) continue;
      const std::string& name = e_.at(inner).name;
      if (f.divides) Refuse(inner, "the parameter '" + name + "' divides the term: utilities must be linear in the parameters");
      if (n.kind == NodeKind::kCall && n.name == "boxcox") {
        if (n.children.size() != 2) Refuse(f.node, "boxcox(...) takes 2 arguments (the data and its lambda), found " + std::to_string(n.children.size()));
        const Node& lambda = e_.at(n.children[1]);
        if (lambda.kind != NodeKind::kName || !is_parameter_(lambda.name)) Refuse(n.children[1], "the second argument of boxcox(...) must be a declared parameter, its lambda");
        const int in_data = FindParameter(n.children[0]);
        if (in_data >= 0) Refuse(in_data, "the parameter '" + e_.at(in_data).name + "' stands inside boxcox(...)'s data: utilities must be linear in the parameters");
        if (boxcox_factor >= 0) Refuse(f.node, "a term with two boxcox(...) factors");
        boxcox_factor = f.node;
        // Skips the parameter count below, so the lambda is not mistaken for the term's
        // multiplier.
        continue;
      }
      // The parameter must be the factor itself: B * x passes, while exp(B) * x and (B + 1) * x
      // are refused.
      if (n.kind != NodeKind::kName) {
        const std::string where = n.kind == NodeKind::kCall ? "inside the function " + n.name + "(...)" : "inside parentheses with data";
        Refuse(inner, "the parameter '" + name + "' stands " + where + ": utilities must be linear in the parameters (a parameter times data)");
      }
      if (parameter_factor >= 0) {
        Refuse(f.node, "a term with two parameters ('" + e_.at(parameter_factor).name + "' and '" + name +
                           "'): utilities must be linear in the parameters");
      }
      parameter_factor = f.node;
    }
    if (parameter_factor < 0) {
      if (boxcox_factor >= 0) Refuse(boxcox_factor, "boxcox(...) without a parameter to multiply it");
      Refuse(node, "the term '" + ExpressionText(e_, node) + "' has no parameter: each term is a parameter times data, or a parameter alone");
    }
    term.parameter = e_.at(parameter_factor).name;
    term.place = e_.at(parameter_factor).place;
    if (boxcox_factor >= 0) {
      // The factors must be exactly the parameter and the call: 2 * B * boxcox(x, L) has three and
      // is refused, as is a term with a minus sign.
      if (factors.size() != 2 || negative) {
        Refuse(boxcox_factor, "a boxcox(...) term is a parameter times boxcox(data, LAMBDA) alone (scale the data inside boxcox(...))");
      }
      const Node& call = e_.at(boxcox_factor);
      term.lambda = e_.at(call.children[1]).name;
      term.data.root = Copy(e_, call.children[0], term.data);
      term.data.text = ExpressionText(term.data);
      return term;
    }
    // The data factor: the other factors multiplied and divided in order, the sign in front.
    int data = -1;
    for (const Factor& f : factors) {
      if (f.node == parameter_factor) continue;
      const int copied = Copy(e_, f.node, term.data);
      if (data < 0 && !f.divides) {
        data = copied;
      } else {
        // A division with nothing before it needs a numerator: B / dist becomes the data 1 / dist.
        if (data < 0) {
          Node one;
          one.kind = NodeKind::kNumber;
          one.number = 1;
          term.data.nodes.push_back(one);
          data = static_cast<int>(term.data.nodes.size()) - 1;
        }
        data = Join(term.data, f.divides ? NodeKind::kDivide : NodeKind::kMultiply, data, copied, e_.at(f.node).place);
      }
    }
    // A parameter alone is a constant and its data root stays -1. With a minus it needs data to
    // carry the sign, so -B gets the data -(1); the 1 is node 0 because nothing was copied before
    // it.
    if (data < 0) {
      term.constant = !negative;
      if (negative) {
        Node one;
        one.kind = NodeKind::kNumber;
        one.number = 1;
        term.data.nodes.push_back(one);
        data = 0;
      }
    }
    // The sign goes on top of the finished data: -B * x / y has the data -(x / y).
    if (data >= 0 && negative) {
      Node minus;
      minus.kind = NodeKind::kNegate;
      minus.children = {data};
      term.data.nodes.push_back(minus);
      data = static_cast<int>(term.data.nodes.size()) - 1;
    }
    term.data.root = data;
    if (data >= 0) term.data.text = ExpressionText(term.data);
    return term;
  }

  // References, not copies: a Splitter must not outlive the arguments of SplitUtility, which keeps
  // it local.
  const Expression& e_;
  std::string_view file_;
  const IsParameter& is_parameter_;
};

}  // namespace

std::vector<UtilityTerm> SplitUtility(const Expression& utility, std::string_view file,
                                      const IsParameter& is_parameter) {
  Splitter splitter(utility, file, is_parameter);
  std::vector<UtilityTerm> terms;
  splitter.Terms(utility.root, false, terms);
  return terms;
}

}  // namespace choicefit::modelfile
