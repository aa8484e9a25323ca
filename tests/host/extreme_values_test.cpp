// Extreme but valid values through both gateways: warping parameters whose exponentials
// overflow or underflow, noise levels whose square underflows or overflows, and thousands of
// observations in one curve. Each gives the result the natural-scale arithmetic gives (a
// likelihood of 0 or infinity with the zero-likelihood guards) or the error-flag message after
// the warping's rejection line, never a crash.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "gateway_fixture.h"
#include "host_arrays.h"
#include "host_call.h"

namespace qs::fixture {
namespace {

using host::make_double;
using host::make_row;
using host::make_scalar;

// Column-major index of element (r, c) of the module's base node matrix (3 rows in the full
// model, NTH = 2 in the reduced one).
std::size_t node_index(const Module& m, std::size_t r, std::size_t c) {
  return c * (m.full() ? 3 : 2) + r;
}

// Warping parameters: theta = THETA0 + U(:, a) + V(:, b) gives the knots lo + d1, lo + d1 + d2
// with d1 = (hi - lo) / (1 + e1 + e1 e2), d2 = e1 d1, e = exp(theta). exp(700) = 1e304 keeps
// both knots strictly inside (lo, hi); exp(-700), or any exponential that overflows to infinity
// or underflows to 0, puts a knot on lo or hi, which the warping rejects.
class ExtremeValues : public testing::TestWithParam<const Module*> {};

TEST_P(ExtremeValues, WarpingParameterMagnitudes) {
  const Module& m = *GetParam();
  struct Where {
    const char* what;
    const char* input;
    std::size_t r, c;  // element of the input (THETA0: r only)
    int zeros_before;  // curve evaluations that succeed before the first bad knot row
  } wheres[] = {
      {"THETA0(1)", "THETA0", 0, 0, 0}, {"THETA0(2)", "THETA0", 1, 0, 0}, {"U(1,1)", "U", 0, 0, 0},
      {"U(2,1)", "U", 1, 0, 0},         {"V(1,1)", "V", 0, 0, 0},         {"V(2,2)", "V", 1, 1, 1},
  };
  const double values[] = {700, -700, 1e3, -1e3, 1e308, -1e308};
  for (const Where& w : wheres) {
    for (double v : values) {
      Inputs in = base_inputs(m);
      const std::size_t index = std::string(w.input) == "THETA0" ? w.r : node_index(m, w.r, w.c);
      set_element(m, in, w.input, index, v);
      const Outcome o = call(m, in);
      const std::string what = std::string(m.name()) + ", " + w.what + " = " + std::to_string(v);
      EXPECT_FALSE(o.r.foreign_exception) << what << ": " << o.r.text;
      EXPECT_EQ(o.r.inputs_modified, 0u) << what;
      if (v == 700) {
        ASSERT_TRUE(o.r.ok) << what << ": [" << o.r.id << "] " << o.r.text;
        for (double lik : o.out("LIK"))
          EXPECT_TRUE(std::isfinite(lik) && lik > 0) << what << ": LIK " << lik;
        // The subject weights still sum to one: SUU is the sum of the EUU slices.
        const std::vector<double> suu = o.out("SUU"), euu = o.out("EUU");
        for (std::size_t i = 0; i < suu.size(); ++i) {
          EXPECT_NEAR(suu[i], euu[i] + euu[suu.size() + i], 1e-12 * (1 + std::abs(suu[i])))
              << what << " SUU(" << i + 1 << ")";
        }
        continue;
      }
      EXPECT_TRUE(o.r.host_error) << what;
      EXPECT_EQ(o.r.id, m.id("errorFlag")) << what;
      EXPECT_EQ(o.r.text, std::string(m.desc->name) + " is returning an error flag.") << what;
      EXPECT_EQ(o.r.created, 0u) << what;
      std::string console;
      for (int i = 0; i < w.zeros_before; ++i) console += "0\n";
      console += " Knots outside range in HWARPINV\n";
      EXPECT_EQ(o.console, console) << what;
    }
  }
}

// Amplitude scores of one node so large that every curve has likelihood 0 at that node: the
// zero-likelihood guards give all the weight to the other node, exactly.
TEST(ExtremeValuesFull, AmplitudeScoresThatZeroANode) {
  const Module& m = kQuadstats;
  for (double v : {700.0, -1e3, 1e308, -1e308}) {
    {
      Inputs in = base_inputs(m);
      set_element(m, in, "U", node_index(m, 2, 0), v);  // U(3,1): scores of C at subject node 1
      const Outcome o = call(m, in);
      ASSERT_TRUE(o.r.ok) << "U(3,1) = " << v << ": " << o.r.text;
      const std::vector<double> u = host::values_of(in[m.in("U")].get());
      const std::vector<double> eu = o.out("EU");  // NS x RU
      for (std::size_t s = 0; s < 2; ++s)
        for (std::size_t r = 0; r < 3; ++r)
          EXPECT_NEAR(eu[r * 2 + s], u[3 + r], 1e-15)
              << "U(3,1) = " << v << ": EU(" << s + 1 << "," << r + 1 << ") is u_2";
    }
    {
      Inputs in = base_inputs(m);
      set_element(m, in, "V", node_index(m, 2, 0), v);  // V(3,1): scores of D at curve node 1
      const Outcome o = call(m, in);
      ASSERT_TRUE(o.r.ok) << "V(3,1) = " << v << ": " << o.r.text;
      const std::vector<double> vv = host::values_of(in[m.in("V")].get());
      const std::vector<double> ev = o.out("EV");  // NCV x RV
      for (std::size_t c = 0; c < 4; ++c)
        for (std::size_t r = 0; r < 3; ++r)
          EXPECT_NEAR(ev[r * 4 + c], vv[3 + r], 1e-15)
              << "V(3,1) = " << v << ": EV(" << c + 1 << "," << r + 1 << ") is v_2";
    }
  }
}

// One curve of n observations with a constant fit (NK = 0, OR = 1, NTH = 0, NQ = 1): the
// likelihood is f = exp(-(ss/2) / SE^2) / sqrt(6.283185308 SE^2)^n on the natural scale, so
// it underflows to 0, overflows to infinity or is 0/0 = NaN for extreme SE and n. With NQ = 1,
// LIK = f and, when f > 0 is finite, SRSS = ss and SBB = n; f = 0 leaves them 0 (the guards);
// an infinite or NaN f gives NaN.
struct Expected {
  double lik, srss, sbb;
};

Expected closed_form(const std::vector<double>& resid, double se) {
  double ss = 0;
  for (double r : resid) ss += r * r;
  const double se2 = se * se;
  const double root = std::sqrt(se2 * 6.283185308);
  double p = 1;
  for (std::size_t j = 0; j < resid.size(); ++j) p *= root;
  const double f = std::exp(-(ss * 0.5) / se2) / p;
  const double n = static_cast<double>(resid.size());
  if (f == 0) return {0, 0, 0};
  // rho = f / f, gamma = 1 / f: NaN whenever f is not finite.
  return {f, ((f / f) * (ss * f)) / f, ((f / f) * (f * n)) / f};
}

bool agrees(double got, double want) {
  if (std::isnan(want)) return std::isnan(got);
  if (std::isinf(want) || want == 0) return got == want;
  return std::abs(got - want) <= 1e-9 * std::abs(want);
}

TEST_P(ExtremeValues, LikelihoodUnderAndOverflowOnTheNaturalScale) {
  const Module& m = *GetParam();
  const double ses[] = {1e-155, 1e-100, 1e-3,  0.5,   -1.0,
                        30.0,   1e150,  1e155, 1e308, std::numeric_limits<double>::infinity()};
  const std::size_t sizes[] = {1, 1000, 5000};
  for (std::size_t n : sizes) {
    for (bool exact : {true, false}) {
      std::vector<double> t(n), x(n), resid(n);
      for (std::size_t j = 0; j < n; ++j) {
        t[j] = 10.0 * static_cast<double>(j) / static_cast<double>(n);
        resid[j] = exact ? 0.0 : 0.1 * std::sin(static_cast<double>(j));
        x[j] = 2.0 + resid[j];
      }
      for (double se : ses) {
        Inputs in;
        in.push_back(make_row(t));
        in.push_back(make_row(x));
        in.push_back(make_row({0, 10}));
        in.push_back(make_double(1, 0));  // NK = 0
        in.push_back(make_scalar(0));     // OR = 1
        in.push_back(make_double(0, 1));  // U: no rows, NQ = 1
        in.push_back(make_double(0, 1));  // V
        in.push_back(make_double(0, 1));  // THETA0 empty: the identity warping
        in.push_back(make_scalar(2.0));   // M: the fit is 2 everywhere
        if (m.full()) {
          in.push_back(make_double(1, 0));
          in.push_back(make_double(1, 0));
        }
        in.push_back(make_scalar(se));
        in.push_back(make_scalar(static_cast<double>(n)));
        in.push_back(make_scalar(1));
        const Outcome o = call(m, in);
        const std::string what = std::string(m.name()) + ", n = " + std::to_string(n) +
                                 ", SE = " + std::to_string(se) +
                                 (exact ? ", exact fit" : ", residuals");
        ASSERT_TRUE(o.r.ok) << what << ": [" << o.r.id << "] " << o.r.text;
        // (The residuals are formed from X - 2 by the module; use the same doubles here.)
        for (std::size_t j = 0; j < n; ++j) resid[j] = x[j] - 2.0;
        const Expected e = closed_form(resid, se);
        const double lik = o.out("LIK").at(0), srss = o.out("SRSS").at(0);
        const double sbb = o.out("SBB").at(0);
        EXPECT_TRUE(agrees(lik, e.lik)) << what << ": LIK " << lik << ", expected " << e.lik;
        EXPECT_TRUE(agrees(srss, e.srss)) << what << ": SRSS " << srss << ", expected " << e.srss;
        EXPECT_TRUE(agrees(sbb, e.sbb)) << what << ": SBB " << sbb << ", expected " << e.sbb;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Modules, ExtremeValues, testing::ValuesIn(natural_modules()),
                         module_param_name);

}  // namespace
}  // namespace qs::fixture
