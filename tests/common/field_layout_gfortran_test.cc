// Differential test against gfortran: the layout notation is the Fortran
// edit-descriptor notation, so the same layouts and values written (and read)
// by a small Fortran program compiled here must give the same text (and the same
// doubles, bit for bit). Exact rounding ties are left out: there the two may
// break the tie differently. Where this program refuses a field that gfortran
// takes ("-", ".", "e5", NaN, an overflowing exponent), the read tests say so.
#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/field_layout.h"
#include "common/io_error.h"
#include "common/line_reader.h"

namespace choicefit {
namespace {

namespace fs = std::filesystem;

// The program's own report layouts: every one is written with made-up values.
const char* const kReportLayouts[] = {
    R"~(('(12x,',i2,'(2x,"("f6.3")"))'))~",
    R"~(('ALTERNATIVE ',i2,2x,a10,/,'nbeta ',i2,' nconstant ',i1,/,'namx',t10,'ntype',t16,'numl',t21,'beta',t36,'std',t51,'stu',t66,'g',t81,'condste',t96,'cstu'))~",
    R"~(('Alternative ',10a10))~",
    R"~(('At the sample means of X',/,'- Elasticity',/,'- Change in P(i) relative to Percent Change in X(j,k)',/,'- Derivative of P(i) with respect to X(j,k)',/,22x,10(5x,a10)))~",
    R"~(('Box-Cox Transformations',11i3))~",
    R"~(('Correlation',t25,'(Y , orig. X)',t40,'(Y , B.C. X)'))~",
    R"~(('EXTRA PARAMETERS'))~",
    R"~(('ElaPxUx',i1,'.txt'))~",
    R"~(('Marginal Rate of Substitution of Cost(i) for X(i,k)',/,'- At the Sample Means of X',/,'- Weighted Aggregate'))~",
    R"~(('Mean Proba',10d15.7))~",
    R"~(('Number of Available Observations in the Alternatives',/,10i5))~",
    R"~(('Number of X ',10i4))~",
    R"~(('UtilityIndex',i1,'.txt'))~",
    R"~(('UtilityIndex',i2,'.txt'))~",
    R"~(('UtilityIndex',i3,'.txt'))~",
    R"~(('VARIANT NAME ',a10,' VARIANT NUMBER ',i3,' DEPENDENT VARIABLE NAME ',a10))~",
    R"~(('Weighted Aggregate',/,'- Elasticity',/,'- Change in P(i) relative to Percent Change in X(j,k)',/,'- Derivative of P(i) with respect to X(j,k)',/,22x,10(5x,a10)))~",
    R"~(('fzero,finit,f,ndf,test,ssr,r2,r2a,r2h,r2j',/,3f12.4,i5,6f12.4))~",
    R"~(('lambda',i3,5d15.7))~",
    R"~(('mu ',i3,5d15.7))~",
    R"~(('pcr,nobs,ndv,npar,niv,ncst,nad,nlam,nfl,nextra',/,f5.2,9i5))~",
    R"~(('phi',i3,5d15.7))~",
    R"~(('theta ',i3,4d15.7))~",
    R"~(('theta',2i3,4d15.7))~",
    R"~((/))~",
    R"~((/,'first entry to fcn , parameters of current step follow - - f,x(i)'))~",
    R"~((/,'ten consecutive steps to unallowed region - - run terminated'))~",
    R"~((/,'the function (fcn) has not improved by',d14.5,' after 3 steps which include a minimum - - -',/,/,'therefore the run has been terminated'))~",
    R"~((/,'the lowest value of the function (fcn) was',d18.10,' for entry',i7,' - - x(i) follows'))~",
    R"~((/,'the run has been terminated since no improvement can be found on the current minimum,',/,' the parameters of which follow - - f,x(i)'))~",
    R"~((/,'variable',3x,12(1x,a9)))~",
    R"~((/,/))~",
    R"~((/,/,'CPU TIME:',f10.2,' sec'))~",
    R"~((/,/,'CPU TIME:',i3,' h',i3,' min',i3,' sec'))~",
    R"~((/,/,'CPU TIME:',i3,' min',i3,' sec'))~",
    R"~((/,/,/,'run statistics follow - -',/,/,' nfcn=',i7,' nst=',i7))~",
    R"~((/,/,/,/))~",
    R"~((/,/,/,/,'first observations used in estimation',/,/,(4x,8(6x,a9))))~",
    R"~((/,/,/,/,'first observations used in prediction',/,/,(4x,8(6x,a9))))~",
    R"~((/,/,/,/,'initialization cards for control routine follow - - ','id card - no. parameters , no. steps , step size ,',/,'minimization tolerance - starting values of parameters - relative uncertainties of parameters (error estimates) -   ',/,'and starting direction (relative parameter increments for 1st step) ',/))~",
    R"~((/,/,/,/,105('='),/,/,1x,'no. variable',t18,'type',t29,'minimum',t42,'mean',t53,'maximum',t64,'std-error',t75,'avail.obs.',t86,'null obs.',t96,'scal.factor',/,/,105('=')))~",
    R"~((/,/,/,/,1x,'first',i6,' residuals listed',/,/,19x,10a10))~",
    R"~((/,/,/,/,23x,'Alternative : ',a8,/,/,7x,'estimated',/,7x,'probability',/))~",
    R"~((/,/,/,1x,'log likelihood with constants only',t37,'=',f12.4,/,/,1x,'log likelihood at convergence',t37,'=',f12.4,/,/,1x,'likelihood ratio test (',i2,' d.f.)',t37,'=',f12.4,/,/,1x,'sum of squared residuals',t37,'=',f12.4,/,/,1x,'rho-squared',t37,'=',f12.4,/,/,1x,'rho-squared bar -akaike',t37,'=',f12.4,/,/,17x,'-horowitz',t37,'=',f12.4,/,/,17x,'-hensher & johnson',t37,'=',f12.4))~",
    R"~((/,/,1x,'box-cox transformations',/,/))~",
    R"~((/,/,1x,'box-cox transformations',/,/,1x,'lambda',3x,'type',4x,'value'))~",
    R"~((/,/,1x,'notes :',/,/,1x,'for an alternative not available in the choice set,',/,1x,'all the associated values are not computed and',/,1x,'therefore are coded as -1.',/,/,1x,'------',/,8x,': highest predicted probability value.',/,1x,'------'))~",
    R"~((/,/,1x,'notes :',/,/,1x,'obs.    : observed',/,/,1x,'pred.   : predicted',/,/,1x,'p.s.p.  : proportion successfully predicted',/,/,1x,'p.s.i.  : prediction success index',/,/,1x,'p.e.p.s.: proportional error in predicted share'))~",
    R"~((/,/,1x,'number of observations :',/,/,1x,'- read',19x,i5,/,/,1x,'- used in estimation',5x,i5,/,/,1x,'- with a full choice set',1x,i5,/,/,1x,'- used in prediction',5x,i5))~",
    R"~((/,/,1x,'parameter associated with each column above',/,/,1x,'beta',10x,30i4))~",
    R"~((/,105('=')))~",
    R"~((/,10a10))~",
    R"~((/,11x,a2,a9,10d11.3))~",
    R"~((/,1x,'alternative ',i2,' : ',a10,/))~",
    R"~((/,1x,'alternative',2x,'matrix of independent variables'))~",
    R"~((/,1x,'alternative',2x,10a10))~",
    R"~((/,1x,'alternative',3x,'cost',6x,'variable'))~",
    R"~((/,1x,'alternative',3x,12a10))~",
    R"~((/,1x,'extra parameters',/,/))~",
    R"~((/,1x,'lambda',8x,30i4))~",
    R"~((/,1x,'no.  eigenvalue',2x,'condition index',2x,'variance decomposition proportions',/,1x,68('=')))~",
    R"~((/,1x,'p.e.p.s.',2x,12f10.2))~",
    R"~((/,1x,'p.s.i.',4x,12f10.2))~",
    R"~((/,1x,'p.s.p.',4x,12f10.2))~",
    R"~((/,1x,'per cent right',t25,'=',f8.2,/,/,1x,'number of observations',t25,'=',i5,/,/,1x,'number of alternatives',t25,'=',i5,/,/,1x,'number of parameters',t25,'=',i5))~",
    R"~((/,1x,'probability of :',7x,10(1x,a10)))~",
    R"~((/,1x,'probability p(i)',t23,10f11.4))~",
    R"~((/,1x,'variable',t12,'type lambda',t27,'parameter',t42,'std.error',t61,'t-value',t72,'gradient',/))~",
    R"~((/,1x,133('-')))~",
    R"~((/,1x,133('=')))~",
    R"~((/,1x,a10,12f10.2))~",
    R"~((/,1x,a10,3x,a10,10(1x,a10)))~",
    R"~((/,1x,a9,1x,a2,a9,10d11.3))~",
    R"~((/,1x,i2,2x,a10,30i4))~",
    R"~((/,1x,i2,f12.4,f15.2,10f10.4))~",
    R"~((/,1x,i3,7x,i1,2x,f10.5))~",
    R"~((/,1x,i5,2x,'obs.d(i)',10f10.5))~",
    R"~((/,1x,i5,8d15.7,/,(6x,8d15.7)))~",
    R"~((/,22x,10d11.3))~",
    R"~((/,23x,10(1x,a10)))~",
    R"~((/,25x,'estimated residual'))~",
    R"~((/,2x,'obs. no.'))~",
    R"~((/,35x,10a10))~",
    R"~((/,3x,i4,5x,'predicted probability value cannot be computed',/,12x,'due to numerical problems ...'))~",
    R"~((/,5x,5f10.1))~",
    R"~((10d13.5))~",
    R"~((10i2))~",
    R"~((10i5))~",
    R"~((11i2))~",
    R"~((12x, 3(2x,"("f6.3")")))~",
    R"~((12x,10(2x,"("f6.3")")))~",
    R"~((12x,10a10))~",
    R"~((12x,10f10.4))~",
    R"~((13x,4('+',9('.')),'+'))~",
    R"~((13x,41a1))~",
    R"~((1x,'- predicted probability value',/,/,1x,'- standard error of prediction',/,/,1x,'- 95% confidence interval of prediction:',/,15x,'(lower bound)',/,15x,'(upper bound)'))~",
    R"~((1x,'at the sample means of x :',/,/,3x,'- elasticity',/,/,3x,'- change in p(i) relative to percent change in x(j,k)',/,/,3x,'- derivative of p(i) with respect to x(j,k)'))~",
    R"~((1x,'correlation matrix (original variables) - alternative ',i2,' : ',a9,/,1x,39('='),/))~",
    R"~((1x,'correlation matrix (transformed variables) - alternative ',i2,' : ',a9,/,1x,42('='),/))~",
    R"~((1x,'lambda',i2,3x,'estimated',2d15.7,f15.4,d15.7,/,51x,f15.4,/))~",
    R"~((1x,'lambda',i2,3x,'fixed',4x,d15.7,/))~",
    R"~((1x,'marginal rate of substitution of cost(i) for variables x(i,k) :',/,/,3x,'- at the sample means of x',/,/,3x,'- weighted aggregate'))~",
    R"~((1x,'mu',i2,7x,'estimated',2d15.7,f15.4,d15.7,/,51x,f15.4))~",
    R"~((1x,'mu',i2,7x,'fixed',4x,d15.7,/))~",
    R"~((1x,'phi',i2,6x,'estimated',2d15.7,f15.4,d15.7,/,51x,f15.4))~",
    R"~((1x,'phi',i2,6x,'fixed',4x,d15.7,/))~",
    R"~((1x,'prediction success table'))~",
    R"~((1x,'theta',i2,4x,'estimated',2d15.7,f15.4,d15.7,/))~",
    R"~((1x,'theta',i2,4x,'fixed',4x,d15.7,/))~",
    R"~((1x,'theta',i2,i3,1x,'estimated',2d15.7,f15.4,d15.7,/))~",
    R"~((1x,'theta',i2,i3,1x,'fixed',4x,d15.7,/))~",
    R"~((1x,'weighted aggregate :',/,/,3x,'- elasticity',/,/,3x,'- change in p(i) relative to percent change in x(j,k)',/,/,3x,'- derivative of p(i) with respect to x(j,k)'))~",
    R"~((1x,80('=')))~",
    R"~((1x,a10,a4,i4,2x,2d15.7,f15.4,d15.7,/,36x,d15.7,f15.4,/))~",
    R"~((1x,f10.2,2x,41a1))~",
    R"~((1x,i3,1x,a9,1x,a9,4d12.5,3x,i5,6x,i5,3x,d11.5))~",
    R"~((2(/),a17))~",
    R"~((22x,10(5x,a10)))~",
    R"~((22x,10d11.3))~",
    R"~((22x,10d15.7))~",
    R"~((2a10,2i3,i5))~",
    R"~((2i10,2d10.1))~",
    R"~((3x,i4,5x,10f10.4))~",
    R"~((8a10))~",
    R"~((8x,'est.p(i)',10f10.5))~",
    R"~((8x,'residual',10f10.5))~",
    R"~((a10))~",
    R"~((a10,2x,a10,10(5x,a10)))~",
    R"~((a10,2x,a10,2d15.7))~",
    R"~((a10,a2,a10,10d15.7))~",
    R"~((a10,a4,i4,6d15.7))~",
    R"~((a17,/,'NOPT',i2,/,'VARIANT NAME ',a10,' VARIANT NUMBER ',i3,' DEPENDENT VARIABLE NAME ',a10))~",
    R"~((a17,a10,i3,/,2x,'Utility Index'))~",
    R"~((a8,4x,a8,3f15.7))~",
    R"~((a80))~",
    R"~((a9,12f10.4))~",
    R"~((a9,i1,'.tab'))~",
    R"~((a9,i2,'.tab'))~",
    R"~((a9,i3,'.tab'))~",
    R"~((d15.7))~",
    R"~((d19.10,8d13.5,/,(19x,8d13.5)))~",
    R"~((i4,2x,a10,a13))~",
};

// The kind says which one of i, d and t holds the value; the other two keep their defaults and are
// ignored.
struct Value {
  enum class Kind { kInt, kDouble, kText } kind;
  long long i = 0;
  double d = 0;
  std::string t;
};

// One write statement: a layout and the values for it. The list may be empty or longer than one
// pass through the layout.
struct WriteCase {
  std::string layout;
  std::vector<Value> values;
};

// One descriptor applied to a run of pooled doubles, one record per value.
struct Sweep {
  std::string layout;
  std::vector<double> values;
};

// The file's lines and the number of values asked from them. The count may exceed one pass:
// (3f2.0) with a count of 4 takes 11, 22 and 33 from the first line and 44 from the second.
struct ReadCase {
  std::string layout;
  int count;
  std::vector<std::string> lines;
};

// The shell returns 0 only when the compiler is found and runs, and the redirection keeps its
// output out of the test log.
bool HaveGfortran() { return std::system("gfortran --version > /dev/null 2>&1") == 0; }

// A Fortran literal in the given quote character, with each such character inside doubled: it's
// becomes 'it''s'. Layouts are quoted with " because many of them hold ' texts, and text values
// are quoted with '.
std::string FortranString(std::string_view text, char quote) {
  std::string s(1, quote);
  for (char c : text) {
    s += c;
    if (c == quote) s += quote;
  }
  s += quote;
  return s;
}

// The 16 hexadecimal digits of the bit pattern, highest first, so 1.0 is 3FF0000000000000. This is
// the form that the z16 descriptor reads and z16.16 writes, and it keeps the sign of zero and each
// last bit.
std::string Hex(double x) {
  char buffer[17];
  std::snprintf(buffer, sizeof buffer, "%016llX",
                static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(x)));
  return buffer;
}

// Whether |x| lies (all but) exactly halfway between two representable results: with
// `decimals` digits after the point (F) or `digits` significant digits (D, E, G).
bool IsTie(double x, bool fixed, int digits) {
  // Infinities, NaN and zero are never rounded, so they cannot be ties and are always compared.
  if (!std::isfinite(x) || x == 0) return false;
  char buffer[4000];
  const double a = std::fabs(x);
  // With 1100 decimals the conversion is exact: no double needs more than 1074 places after the
  // point. The buffer of 4000 characters also holds the 309 digits before the point of the largest
  // one.
  const auto r = fixed ? std::to_chars(buffer, buffer + sizeof buffer, a, std::chars_format::fixed, 1100)
                       : std::to_chars(buffer, buffer + sizeof buffer, a,
                                       std::chars_format::scientific, 1100);
  std::string s(buffer, r.ptr);
  std::string mantissa = fixed ? s : s.substr(0, s.find('e'));
  const std::size_t point = mantissa.find('.');
  std::string after;
  // For F the digits kept are counted from the point. 0.125 at two decimals leaves 5000..., a tie.
  if (fixed) {
    after = mantissa.substr(point + 1);
    if (static_cast<int>(after.size()) <= digits) return false;
    after = after.substr(static_cast<std::size_t>(digits));
  } else {
    // For D, E and G the count starts at the first significant digit, so the point is taken out
    // first. 12.5 has the digits 125000..., and with two of them kept 5000... remains.
    std::string all = mantissa.substr(0, point) + mantissa.substr(point + 1);
    if (static_cast<int>(all.size()) <= digits) return false;
    after = all.substr(static_cast<std::size_t>(digits));
  }
  // An exact tie, or one within a few units of the last place: gfortran
  // compares against the halfway points in double arithmetic, which can place
  // a value a hair below the tie on the other side.
  if (after.size() < 14) return after[0] == '5' && after.find_first_not_of('0', 1) == std::string::npos;
  // Fourteen digits decide. At one decimal 0.05, stored slightly above itself, leaves
  // 50000000000000 and 0.95, stored slightly below itself, leaves 49999999999999; both are left
  // out though neither is an exact tie.
  return after.compare(0, 14, "50000000000000") == 0 || after.compare(0, 14, "49999999999999") == 0;
}

// The value descriptors of one pass through a layout, in order, as letters,
// and those of one pass from the reversion point.
void FieldKinds(const FieldLayout& layout, std::vector<char>& first, std::vector<char>& again) {
  using Kind = FieldLayout::Item::Kind;
  const auto& items = layout.items();
  std::size_t reversion = 0;
  int depth = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    // When values are left at the end of a layout, Fortran goes back to the last group at the
    // outermost level. The depth is 0 only at such a group, so the last one found wins; without a
    // group the start stays 0 and the whole layout repeats.
    if (items[i].kind == Kind::kGroupBegin && depth++ == 0) reversion = i;
    if (items[i].kind == Kind::kGroupEnd) --depth;
  }
  // The lambda receives itself as an argument so that it can recurse into nested groups. The limit
  // of 64 letters ends long group repeats early; it is checked between items, so the repeat count
  // of a single item may run a little past it.
  const auto expand = [&](auto&& self, std::size_t from, std::size_t to, std::vector<char>& out) -> void {
    for (std::size_t i = from; i < to && out.size() < 64; ++i) {
      const auto& item = items[i];
      if (item.kind == Kind::kGroupBegin) {
        for (int r = 0; r < item.repeat && out.size() < 64; ++r) {
          // The items between a group's start and its partner are expanded once for each repeat.
          // The index then jumps to the partner, which the loop steps over, so a group is not
          // expanded a second time.
          self(self, i + 1, static_cast<std::size_t>(item.partner), out);
        }
        i = static_cast<std::size_t>(item.partner);
        continue;
      }
      // The letter stays 0 for items that take no value, such as texts, blanks, tabs and line
      // ends, and these add nothing. The layout (2a10,2i3,i5) gives a, a, i, i, i.
      char letter = 0;
      switch (item.kind) {
        case Kind::kInteger: letter = 'i'; break;
        case Kind::kCharacter: letter = 'a'; break;
        // F, D, E and G all take a double, so one letter covers them; how the number is edited
        // does not matter for choosing a value.
        case Kind::kFixed:
        case Kind::kExponentD:
        case Kind::kExponentE:
        case Kind::kGeneral: letter = 'r'; break;
        default: break;
      }
      for (int r = 0; letter != 0 && r < item.repeat; ++r) out.push_back(letter);
    }
  };
  expand(expand, 0, items.size(), first);
  expand(expand, reversion, items.size(), again);
}

// Keeps the order of the values, since the layout consumes them one after another just as the
// Fortran write statement does.
FieldValues ToFieldValues(const std::vector<Value>& values) {
  FieldValues v;
  for (const Value& x : values) {
    switch (x.kind) {
      case Value::Kind::kInt: v.Add(x.i); break;
      case Value::Kind::kDouble: v.Add(x.d); break;
      case Value::Kind::kText: v.Add(std::string_view(x.t)); break;
    }
  }
  return v;
}

class GfortranDifferential : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping in SetUp also keeps the test body from running. dir_ is still empty then, which is
    // why TearDown checks it before removing anything.
    if (!HaveGfortran()) GTEST_SKIP() << "gfortran is not installed";
    std::string pattern = (fs::temp_directory_path() / "choicefit-gfortran-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // Compiles and runs the program in the work directory; false on failure.
  bool RunFortran(const std::string& source) {
    // The temporary stream is closed at the end of this statement, so the whole source is on disk
    // before the compiler starts.
    std::ofstream(dir_ / "probe.f90") << source;
    // The generated write statements can be far longer than the 132 columns gfortran accepts by
    // default, so the limit is switched off. The && chain runs the probe only after a successful
    // compile, and both steps log to files in the work directory.
    const std::string command = "cd '" + dir_.string() +
                                "' && gfortran -ffree-line-length-none -o probe probe.f90 > build.log 2>&1"
                                " && ./probe > run.log 2>&1";
    // A nonzero status may come from either step, so both logs are put into the message; the run
    // log is missing when the compile failed.
    if (std::system(command.c_str()) != 0) {
      std::ifstream build(dir_ / "build.log");
      std::ifstream run(dir_ / "run.log");
      std::stringstream s;
      s << build.rdbuf() << run.rdbuf();
      // ADD_FAILURE rather than FAIL, because FAIL returns without a value and does not compile in
      // a function returning bool. Callers have to stop on false themselves.
      ADD_FAILURE() << "the Fortran probe failed:\n" << s.str();
      return false;
    }
    return true;
  }

  // The lines come back without their newline, so a comparison has to drop or add it on one side.
  std::vector<std::string> Lines(const std::string& name) const {
    std::ifstream in(dir_ / name);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
  }

  fs::path dir_;
};

std::vector<double> SweepValues() {
  const double inf = std::numeric_limits<double>::infinity();
  // Values picked for the edges of the notation: both zeros, numbers that carry into a new digit
  // when rounded (0.9999999999, 99999.99), exponents of two and three digits (1e99, 1e100),
  // subnormals, the largest double, NaN and the infinities.
  std::vector<double> v = {0.0, -0.0, 1.0, -1.0, 0.5, 0.05, 0.95, 0.9999999999, 12.5, -0.001, 1e99,
                           1e-99, 1e100, 1e-100, 9.99999999e99, 1e300, -1e300, 1e-300, 5e-324,
                           2.2250738585072014e-308, std::numeric_limits<double>::max(), 0.1, 0.099999,
                           0.0999999999, 9999.4999, 99999.99, 100000.0, 123456.789, -98765.4321,
                           std::nan(""), inf, -inf, 1.0 / 3.0, -2.0 / 3.0, 3.14159265358979};
  std::mt19937_64 random(20240611);
  std::uniform_real_distribution<double> mantissa(1.0, 10.0);
  std::uniform_int_distribution<int> exponent(-14, 14);
  std::uniform_int_distribution<int> sign(0, 1);
  for (int k = 0; k < 400; ++k) {
    // A mantissa from 1 to 10 times a power from -14 to 14 gives magnitudes from 1e-14 to just
    // under 1e15, so the narrower layouts meet both overflow and loss of all digits.
    const double x = mantissa(random) * std::pow(10.0, exponent(random));
    v.push_back(sign(random) ? -x : x);
  }
  return v;
}

TEST_F(GfortranDifferential, WritesTheSameText) {
  const std::vector<double> pool = SweepValues();
  // One descriptor for each layout, from widths too small for nearly any number, such as f1.0, to
  // more digits than a double carries, such as d40.30. f330.3 has room for the largest double with
  // its 309 digits before the point.
  const char* const sweep_layouts[] = {
      "(f8.2)",  "(f5.2)",  "(f4.2)",  "(f3.1)",   "(f10.5)", "(f5.0)",   "(f2.0)",   "(f1.0)",
      "(f12.4)", "(f15.4)", "(f20.10)", "(f30.0)", "(f45.20)", "(d15.7)", "(d13.5)",  "(d11.3)",
      "(d12.5)", "(d10.1)", "(d19.10)", "(d8.1)",  "(d7.1)",  "(d25.17)", "(d9.2)",   "(d6.1)",
      "(e12.4)", "(e10.3)", "(e8.1)",  "(g12.4)",  "(g10.3)", "(g15.7)",  "(g8.1)",   "(g20.10)",
      "(g9.2)",  "(g5.1)",  "(g25.17)", "(f330.3)", "(d40.30)"};

  // Report layouts with made-up values: none, part of a pass, a full pass, and
  // more than a pass (reversion) when the layout can take them.
  std::vector<WriteCase> cases;
  std::mt19937_64 random(7);
  std::uniform_int_distribution<int> small_int(-999, 9999);
  std::uniform_real_distribution<double> mantissa(1.0, 10.0);
  std::uniform_int_distribution<int> exponent(-6, 7);
  const char* const names[] = {"beta", "Box-Cox Transformations", "lambda", "x", "P2Variant",
                               "travel time"};
  std::size_t name_index = 0;
  for (const char* text : kReportLayouts) {
    const FieldLayout layout(text);
    std::vector<char> first;
    std::vector<char> again;
    FieldKinds(layout, first, again);
    // No values, half a pass and one full pass. With too few values the output must stop at the
    // first descriptor that finds none.
    std::vector<std::size_t> counts = {0, first.size() / 2, first.size()};
    // One pass, one pass after reversion and half of another. For (10d13.5) this is 10 + 10 + 5 =
    // 25 values. If nothing from the reversion point on takes a value, more values could never be
    // placed, so the count is left out.
    if (!again.empty()) counts.push_back(first.size() + again.size() + again.size() / 2);
    for (std::size_t count : counts) {
      count = std::min<std::size_t>(count, FieldValues::kCapacity);
      WriteCase c{text, {}};
      for (std::size_t k = 0; k < count; ++k) {
        // Past the first pass the kinds repeat from the reversion point.
        // (/,1x,i5,8d15.7,/,(6x,8d15.7)) takes 17 values in its first pass, so value 17, counted
        // from 0, gets the first kind of the group.
        const char kind = k < first.size() ? first[k] : again[(k - first.size()) % again.size()];
        Value v{Value::Kind::kInt, 0, 0, {}};
        if (kind == 'i') {
          // From -999 to 9999, so the narrow fields such as i1 and i2 often overflow and the
          // handling of a full field is compared as well.
          v.i = small_int(random);
        } else if (kind == 'r') {
          v.kind = Value::Kind::kDouble;
          // A negative draw flips the sign, which happens for 999 of the 10999 possible integers,
          // about one value in eleven.
          v.d = mantissa(random) * std::pow(10.0, exponent(random)) * (small_int(random) < 0 ? -1 : 1);
        } else {
          v.kind = Value::Kind::kText;
          // The names are taken in turn across all layouts. Some are shorter and some longer than
          // the a fields, so both padding and cutting occur.
          v.t = names[name_index++ % std::size(names)];
        }
        c.values.push_back(v);
      }
      cases.push_back(c);
    }
  }
  // Edge cases of the notation itself.
  const auto doubles = [](std::initializer_list<double> list) {
    std::vector<Value> v;
    for (double x : list) v.push_back(Value{Value::Kind::kDouble, 0, x, {}});
    return v;
  };
  const auto ints = [](std::initializer_list<long long> list) {
    std::vector<Value> v;
    for (long long x : list) v.push_back(Value{Value::Kind::kInt, x, 0, {}});
    return v;
  };
  const auto texts = [](std::initializer_list<const char*> list) {
    std::vector<Value> v;
    for (const char* x : list) v.push_back(Value{Value::Kind::kText, 0, 0, x});
    return v;
  };
  // Single rules of the notation, each in a small layout. In (i5.3,i5.0,i3.3,i6.5) the number
  // after the point is the least count of digits: 7 gives 007, a zero with .0 gives blanks, -7
  // needs four columns and overflows i3.3, and -42 just fits as -00042.
  const WriteCase edge_cases[] = {
      {"(10i5)", ints({1, 123456, -1234, -12345, 99999, 0})},
      {"(i1,i2,i3)", ints({-1, -9, 100})},
      {"(i5.3,i5.0,i3.3,i6.5)", ints({7, 0, -7, -42})},
      {"(i20)", ints({9223372036854775807LL})},
      {"(a3,a10,a1,a)", texts({"abcdef", "ab", "xyz", "whole"})},
      {"(f4.1,'x',f4.1,'y')", doubles({1})},
      {"(f4.1,/,5x)", doubles({1})},
      {"(f4.1,5x,'|')", doubles({1})},
      {"(f4.1,2f4.1,/,(2x,2f4.1))", doubles({1, 2, 3, 4, 5, 6, 7, 8})},
      {"(f4.1,2(1x,f3.1))", doubles({1, 2, 3, 4, 5})},
      {"(2(f4.1,(f4.1)),f4.1)", doubles({1, 2, 3, 4, 5, 6, 7, 8, 9})},
      {"(f4.1,3(2(f4.1,'.'),'|'))", doubles({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14})},
      {"('a',f4.1)", doubles({1, 2})},
      {"('abcdef',t3,'XY')", {}},
      {"(t5,'x',t2,'y')", {}},
      {"(t10,f5.1,t1,f5.1,t30,'|')", doubles({1.5, 2.5})},
      {"(1x'a'/'b'f4.1)", doubles({2})},
      {"(12x,2(2x,\"(\"f6.3\")\"))", doubles({1.5, -2.25, 3.0})},
      {"('it''s',\"a \"\"q\"\"\")", {}},
      {"(/,/,/,/)", {}},
      {"(3/)", {}},
      {"(2(/),a17)", texts({"x"})},
      {"(1x,3(/),i3)", ints({4, 5})},
      {"()", {}},
      {"(i5)", {}},
      {"('x',5x)", {}},
      {"(d15.7,/,(19x,2d13.5))", doubles({1, 2, 3, 4, 5, 6})},
      {"(10d13.5)", doubles({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                             21, 22, 23})},
  };
  cases.insert(cases.end(), std::begin(edge_cases), std::end(edge_cases));

  // All doubles go through one pool read from a file as bit patterns.
  std::vector<double> all = pool;
  // The program is put together from pieces. The declaration of d needs the final number of
  // doubles, which is known only after all cases have added theirs, so the statements collect in
  // body and sweeps and are joined at the end.
  std::string program =
      "program probe\n"
      "  implicit none\n"
      "  integer :: k\n";
  std::string body;
  for (const WriteCase& c : cases) {
    std::string args;
    for (const Value& v : c.values) {
      if (!args.empty()) args += ", ";
      switch (v.kind) {
        // The suffix _8 makes an eight-byte integer constant. Without it 9223372036854775807 would
        // not fit the default kind and the program would not compile.
        case Value::Kind::kInt: args += std::to_string(v.i) + "_8"; break;
        case Value::Kind::kDouble:
          // The value is appended first, so the new size is its index in Fortran, which counts
          // from 1. The pool fills d(1) to d(435), and the first double of a case is d(436).
          all.push_back(v.d);
          args += "d(" + std::to_string(all.size()) + ")";
          break;
        case Value::Kind::kText: args += FortranString(v.t, '\''); break;
      }
    }
    body += "  write(10, " + FortranString(c.layout, '"') + ") " + args + "\n";
    // The cases write different numbers of lines, so a marker line ends each one and shows the
    // comparison where the next begins.
    body += "  write(10, '(a)') '@@@'\n";
  }
  std::string sweeps;
  for (const char* layout : sweep_layouts) {
    // One write for each pool value, so each value yields exactly one line and the sweeps need no
    // marker. The pool stands at the front of d, so k runs from 1 to its size.
    sweeps += "  do k = 1, " + std::to_string(pool.size()) + "\n    write(10, " +
              FortranString(layout, '"') + ") d(k)\n  end do\n";
  }
  program += "  double precision :: d(" + std::to_string(all.size()) + ")\n";
  program += "  open(11, file='doubles.hex', status='old')\n";
  // The doubles travel as bit patterns, not as decimal text, so a difference in how the two sides
  // read decimals cannot disturb this test of writing.
  program += "  do k = 1, " + std::to_string(all.size()) + "\n    read(11, '(z16)') d(k)\n  end do\n";
  program += "  close(11)\n  open(10, file='written.txt', status='replace')\n";
  // The sweeps come before the cases; the comparison below reads the output in this same order.
  program += sweeps + body + "  close(10)\nend program probe\n";
  {
    // The block closes the file before the probe runs, so the program finds all the values.
    std::ofstream hex(dir_ / "doubles.hex");
    for (double x : all) hex << Hex(x) << "\n";
  }
  ASSERT_TRUE(RunFortran(program));
  const std::vector<std::string> theirs = Lines("written.txt");

  // One position in the output, shared by the sweep loop and the case loop: the second goes on
  // where the first stops.
  std::size_t line = 0;
  int compared = 0;
  for (const char* text : sweep_layouts) {
    const FieldLayout layout(text);
    // The layout holds a single descriptor, so its first item tells whether IsTie counts decimals
    // or significant digits, and how many.
    const FieldLayout::Item& item = layout.items().front();
    const bool fixed = item.kind == FieldLayout::Item::Kind::kFixed;
    for (double x : pool) {
      ASSERT_LT(line, theirs.size());
      std::string ours;
      layout.Format(Values(x), ours);
      // Format ends the record with a newline, which the lines read back no longer have.
      ours.pop_back();
      if (!IsTie(x, fixed, item.digits)) {
        EXPECT_EQ(ours, theirs[line]) << text << " with " << Hex(x) << " (" << x << ")";
        ++compared;
      }
      // A tie is not compared, but its line is there all the same. Without this step each later
      // comparison would be off by one line.
      ++line;
    }
  }
  for (const WriteCase& c : cases) {
    // The case's lines are joined again with their newlines, so the number of records is compared
    // as well as their text. An empty record counts: it gives a lone newline.
    std::string expected;
    while (line < theirs.size() && theirs[line] != "@@@") expected += theirs[line++] + "\n";
    ASSERT_LT(line, theirs.size()) << "output ends early at " << c.layout;
    // Steps over the marker, so the next case starts at its own first line.
    ++line;
    std::string ours;
    FieldLayout(c.layout).Format(ToFieldValues(c.values), ours);
    EXPECT_EQ(ours, expected) << c.layout << " with " << c.values.size() << " values";
    ++compared;
  }
  // The 37 sweep layouts with 435 values each make 16,095 lines. The bound keeps the test from
  // passing with nearly everything left out as a tie.
  EXPECT_GT(compared, 10000);
}

// A random number written the way people type data: with or without a point
// (then the layout's decimals are implied), with E, D or a bare sign before the
// exponent, and with blanks sprinkled in.
std::string RandomField(std::mt19937_64& random, int width, bool integer_only) {
  // Draws from 0 to 99, read as percentages: a sign in 30 of 100 fields, a point in 60 of those
  // not limited to integers.
  std::uniform_int_distribution<int> pick(0, 99);
  std::uniform_int_distribution<int> digit(0, 9);
  std::string s;
  if (pick(random) < 30) s += pick(random) < 50 ? '-' : '+';
  const int integer_digits = pick(random) % 7;
  for (int k = 0; k < integer_digits; ++k) s += static_cast<char>('0' + digit(random));
  if (!integer_only && pick(random) < 60) {
    s += '.';
    const int fraction_digits = pick(random) % 6;
    for (int k = 0; k < fraction_digits; ++k) s += static_cast<char>('0' + digit(random));
  }
  // A sign or a point alone is something the two readers judge differently, so a field without any
  // digit gets one from 1 to 9.
  if (s.find_first_of("0123456789") == std::string::npos) s += static_cast<char>('1' + digit(random) % 9);
  if (!integer_only && pick(random) < 40) {
    const char* const marks[] = {"e", "E", "d", "D", "e+", "e-", "D-", "+", "-"};
    s += marks[pick(random) % 9];
    // Exponents stop at 39, so a value stays far inside the range of a double and overflow, where
    // the two readers also differ, does not arise.
    s += std::to_string(pick(random) % 40);
  }
  if (pick(random) < 20) s.insert(static_cast<std::size_t>(pick(random)) % (s.size() + 1), " ");
  // A text that is too long loses its front, so the field still ends the way it was built, with
  // its exponent if it has one.
  if (static_cast<int>(s.size()) > width) s = s.substr(s.size() - static_cast<std::size_t>(width));
  // Half of the fields are moved to the right edge. The others stay at the left, and the caller
  // fills them up with blanks behind.
  if (pick(random) < 50) s.insert(0, static_cast<std::size_t>(width) - s.size(), ' ');
  return s;
}

TEST_F(GfortranDifferential, ReadsTheSameNumbers) {
  // Fixed cases for the rules of reading. With (f8.2) the text 12345 has two implied decimals and
  // gives 123.45, while a written point overrides the layout, so 123.45 gives the same.
  // (f2.0,(2f2.0)) takes 11, 22 and 33 from its first line and then two values a line from the
  // group.
  std::vector<ReadCase> cases = {
      {"(f8.2)", 1, {"   12345"}},
      {"(f8.2)", 1, {"  123.45"}},
      {"(f8.2)", 1, {""}},
      {"(3f4.1)", 3, {"12"}},
      {"(t5,f2.0,2x,f2.0)", 2, {"xxxx12yy34"}},
      {"(f2.0,/,f2.0)", 2, {"11", "22"}},
      {"(f2.0,(2f2.0))", 7, {"112233", "4455", "6677"}},
      {"(3f2.0)", 4, {"112233", "44"}},
      {"(2(f3.0,1x),/,f4.0)", 3, {"  1   2", "  -7"}},
      {"(f4.1,2x,3(f2.0,t20),f3.0)", 4, {"12.5  33", "44", "55", "666"}},
      {"(f8.2)", 1, {"1.5d300"}},
      {"(f10.2)", 1, {"1234567e-2"}},
      {"(2f8.2)", 3, {"1 2"}},
      // Not numbers to either reader.
      {"(f6.1)", 1, {"1.2.3"}},
      {"(f6.1)", 1, {"12a"}},
      {"(f6.1)", 1, {"1e+"}},
      {"(f6.1)", 1, {"1-2-3"}},
      {"(i6)", 1, {"1.5"}},
      {"(i6)", 1, {"1e3"}},
      {"(3f4.1)", 3, {"1.0", "2.0"}},  // a short line is padded, not continued
      {"(f4.1,/,f4.1)", 2, {"1.0"}},
  };
  std::mt19937_64 random(99);
  const char* const fields[] = {"f8.2", "f10.0", "f6.3", "e12.4", "d15.7", "g10.2", "f20.5", "i6", "i3"};
  for (int k = 0; k < 600; ++k) {
    const std::string field = fields[static_cast<std::size_t>(k) % std::size(fields)];
    const bool integer_only = field[0] == 'i';
    // Conversion starts after the letter and stops at the point, so f8.2 gives 8 and i6 gives 6.
    const int width = std::stoi(field.substr(1));
    // Each field padded to its width so that the four stand side by side.
    std::string line;
    for (int n = 0; n < 4; ++n) {
      std::string f = RandomField(random, width, integer_only);
      f.resize(static_cast<std::size_t>(width), ' ');
      line += f;
    }
    // Four fields of equal width read by one repeated descriptor: a mistake in stepping from one
    // column to the next shifts the later values.
    cases.push_back({"(4" + field + ")", 4, {line}});
  }

  std::string program =
      "program probe\n"
      "  implicit none\n"
      "  double precision :: r(16)\n"
      "  integer(8) :: m(16)\n"
      "  integer :: ios, j\n"
      "  open(13, file='read.txt', status='replace')\n";
  for (std::size_t k = 0; k < cases.size(); ++k) {
    const std::string name = "case" + std::to_string(k) + ".txt";
    std::ofstream data(dir_ / name);
    for (const std::string& l : cases[k].lines) data << l << "\n";
    // Both arrays are cleared before each case, so a value left from the case before cannot pass
    // for one that was read.
    program += "  r = 0\n  m = 0\n  open(12, file='" + name + "', status='old')\n";
    // Iw fields can only be read into integers there; they come back as doubles.
    const bool integers = cases[k].layout.find('i') != std::string::npos;
    // With iostat a bad field or a missing line sets ios instead of ending the program, so one
    // refused case does not lose the results of the others.
    program += "  read(12, " + FortranString(cases[k].layout, '"') + ", iostat=ios) (" +
               (integers ? "m" : "r") + "(j), j = 1, " + std::to_string(cases[k].count) + ")\n";
    if (integers) program += "  r = dble(m)\n";
    program += "  close(12)\n";
    program += "  if (ios /= 0) then\n    write(13, '(a)') 'ERR'\n  else\n";
    // z16.16 keeps leading zeros, and the colon ends the output after the last value, so no blank
    // trails. That matches the text built from Hex below, where single blanks stand between the
    // values.
    program += "    write(13, '(*(z16.16, :, 1x))') (r(j), j = 1, " + std::to_string(cases[k].count) +
               ")\n  end if\n";
  }
  program += "  close(13)\nend program probe\n";
  ASSERT_TRUE(RunFortran(program));
  const std::vector<std::string> theirs = Lines("read.txt");
  // The probe writes exactly one line for each case, either ERR or the values, so the same index
  // is good for both lists.
  ASSERT_EQ(theirs.size(), cases.size());
  for (std::size_t k = 0; k < cases.size(); ++k) {
    // The very file the probe read, so both sides get identical bytes, and a layout that needs a
    // further record fetches it from this reader.
    std::ifstream in(dir_ / ("case" + std::to_string(k) + ".txt"));
    LineReader lines(in, "channel 7", "case");
    std::vector<double> values(static_cast<std::size_t>(cases[k].count), 0.0);
    std::string ours;
    try {
      FieldLayout(cases[k].layout).Read(lines, values);
      for (double x : values) ours += (ours.empty() ? "" : " ") + Hex(x);
    } catch (const IoError&) {
      // The same word as the probe writes, so a field refused by both readers counts as agreement
      // and one refused by only one of them as a difference.
      ours = "ERR";
    }
    EXPECT_EQ(ours, theirs[k]) << cases[k].layout << " reading '" << cases[k].lines[0] << "'";
  }
}

}  // namespace
}  // namespace choicefit
