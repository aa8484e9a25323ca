// Mean curve and amplitude directions at given times: against bspl2's dense basis times the
// coefficients (the modules' fitted values) on seeded random inputs, partition of unity and
// exact reproduction of lines, the breakpoints of the modules, NaN times, and the dense product
// with non-finite coefficients.
#include "splines/spline_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "splines/bspl2.h"

namespace {

// Evaluates a spline's mean curve and its two sets of direction columns with qs::spline_values and
// checks them against independent references. A Spline holds the inputs, run() turns it into
// Values, and dense() computes the same curves by multiplying the full bspl2 basis with one
// coefficient column. Coefficient and result matrices are column-major, with nm() and the number
// of times as their leading dimensions.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// An aggregate that the tests fill by position, so the order of the fields matters. The vector m
// holds nm() coefficients, while c and d hold nm() for each of their kc and kd columns.
struct Spline {
  double rng[2];
  int nk, kord;
  std::vector<double> t, m, c, d;
  int kc = 0, kd = 0;
  // For example, 10 interior breakpoints at order 4 give 14 coefficients.
  int nm() const { return nk + kord; }
};

struct Values {
  std::vector<double> mu, ct, dt;
};

Values run(const Spline& s) {
  const int nt = static_cast<int>(s.t.size());
  Values v;
  // An element left unwritten keeps -7 and shows up in the comparisons. With kc or kd at 0 the
  // matching array is empty.
  v.mu.assign(static_cast<size_t>(nt), -7.0);
  v.ct.assign(static_cast<size_t>(nt) * s.kc, -7.0);
  v.dt.assign(static_cast<size_t>(nt) * s.kd, -7.0);
  qs::spline_values(s.t.data(), s.rng, s.nk, s.kord, s.m.data(), s.c.data(), s.d.data(), v.mu.data(),
                    v.ct.data(), v.dt.data(), nt, s.kc, s.kd);
  return v;
}

// The breakpoints of the modules: ((k - 1) w) h + lo, h = 1 / (nk + 1).
std::vector<double> breakpoints(const Spline& s) {
  std::vector<double> b(static_cast<size_t>(s.nk) + 2);
  const double w = s.rng[1] - s.rng[0], h = 1.0 / (s.nk + 1);
  // k counts from 0 here, so it stands for the formula's k - 1. Keep the order of the products:
  // times equal to breakpoints are tested, and another rounding could put such a time on the other
  // side of a break.
  for (int k = 0; k < s.nk + 2; ++k) b[k] = (k * w) * h + s.rng[0];
  return b;
}

// bspl2's dense basis (npts x nm) times column `col` of coef (nm x ncol).
std::vector<double> dense(const Spline& s, const std::vector<double>& coef, int col) {
  const int nt = static_cast<int>(s.t.size()), nm = s.nm();
  std::vector<double> b(static_cast<size_t>(nt) * nm);
  const std::vector<double> brk = breakpoints(s);
  // The capture only keeps anything bspl2 prints out of the test log; its text is dropped.
  testing::internal::CaptureStdout();
  qs::bspl2(s.t.data(), s.kord, brk.data(), 0, b.data(), nt, s.nk + 2);
  testing::internal::GetCapturedStdout();
  std::vector<double> y(static_cast<size_t>(nt), 0.0);
  for (int j = 0; j < nt; ++j)
    for (int i = 0; i < nm; ++i) y[j] += b[j + static_cast<size_t>(i) * nt] * coef[i + static_cast<size_t>(col) * nm];
  return y;
}

TEST(SplineValues, EqualTheDenseBasisTimesTheCoefficients) {
  struct Shape {
    unsigned seed;
    double lo, hi;
    int nk, kord, kc, kd;
  };
  // Besides an ordinary cubic, the shapes cover no interior breakpoint, order 1, a range far from
  // zero, and calls with no C columns, no D columns or neither.
  const Shape shapes[] = {{1, 0, 1, 10, 4, 1, 1}, {2, -3, 7, 0, 4, 2, 0}, {3, 0, 1, 5, 1, 0, 3},
                          {4, 100, 101, 17, 2, 1, 2}, {5, 0, 1, 3, 6, 0, 0}};
  for (const Shape& sh : shapes) {
    std::mt19937 gen(sh.seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::normal_distribution<double> normal(0.0, 1.0);
    Spline s{{sh.lo, sh.hi}, sh.nk, sh.kord, {}, {}, {}, {}, sh.kc, sh.kd};
    for (int j = 0; j < 200; ++j) s.t.push_back(sh.lo + (sh.hi - sh.lo) * unit(gen));
    // Random times hardly ever hit the ends or a breakpoint, where the choice of interval changes,
    // so these are added explicitly.
    s.t.push_back(sh.lo);
    s.t.push_back(sh.hi);
    const std::vector<double> brk = breakpoints(s);
    s.t.insert(s.t.end(), brk.begin(), brk.end());
    for (int i = 0; i < s.nm(); ++i) s.m.push_back(normal(gen));
    for (int i = 0; i < s.nm() * sh.kc; ++i) s.c.push_back(normal(gen));
    for (int i = 0; i < s.nm() * sh.kd; ++i) s.d.push_back(normal(gen));
    const Values v = run(s);
    const size_t nt = s.t.size();
    const std::vector<double> mu = dense(s, s.m, 0);
    for (size_t j = 0; j < nt; ++j) EXPECT_NEAR(v.mu[j], mu[j], 1e-13) << "seed " << sh.seed << " t=" << s.t[j];
    for (int k = 0; k < sh.kc; ++k) {
      const std::vector<double> y = dense(s, s.c, k);
      for (size_t j = 0; j < nt; ++j) EXPECT_NEAR(v.ct[j + k * nt], y[j], 1e-13) << "C column " << k;
    }
    for (int k = 0; k < sh.kd; ++k) {
      const std::vector<double> y = dense(s, s.d, k);
      for (size_t j = 0; j < nt; ++j) EXPECT_NEAR(v.dt[j + k * nt], y[j], 1e-13) << "D column " << k;
    }
  }
}

TEST(SplineValues, OnesGiveOneAndGrevilleAbscissaeReproduceTheLine) {
  for (int kord = 1; kord <= 5; ++kord) {
    Spline s{{-2, 4}, 6, kord, {}, {}, {}, {}, 1, 0};
    for (int j = 0; j <= 120; ++j) s.t.push_back(-2 + 6 * j / 120.0);
    // The basis functions sum to one, so unit coefficients must give the constant 1 over the whole
    // range.
    s.m.assign(static_cast<size_t>(s.nm()), 1.0);
    // Greville abscissae of the clamped knots: the mean of kord - 1 consecutive interior knots
    const std::vector<double> brk = breakpoints(s);
    std::vector<double> tt(static_cast<size_t>(qs::bspl2_knot_count(kord, s.nk + 2)));
    qs::bspl2_extended_knots(brk.data(), s.nk + 2, kord, tt.data());
    for (int i = 0; i < s.nm(); ++i) {
      double g = 0;
      for (int r = 1; r < kord; ++r) g += tt[i + r];
      // At order 2 the mean is the single knot tt[i + 1], so the coefficients are the breakpoints
      // themselves. Order 1 has no knots to average; the 0 avoids dividing by zero.
      s.c.push_back(kord > 1 ? g / (kord - 1) : 0.0);
    }
    const Values v = run(s);
    for (size_t j = 0; j < s.t.size(); ++j) {
      EXPECT_NEAR(v.mu[j], 1.0, 1e-14) << "order " << kord << " t=" << s.t[j];
      // Order 1 is piecewise constant and cannot follow a line.
      if (kord > 1) {
        EXPECT_NEAR(v.ct[j], s.t[j], 1e-13) << "order " << kord << " t=" << s.t[j];
      }
    }
  }
}

TEST(SplineValues, NaNTimesAndNonFiniteCoefficientsGiveNaNAsTheDenseProduct) {
  Spline s{{0, 1}, 4, 4, {0.1, kNaN, 0.9}, {}, {}, {}, 1, 0};
  s.m.assign(static_cast<size_t>(s.nm()), 2.0);
  s.c.assign(static_cast<size_t>(s.nm()), 0.0);
  s.c.back() = kInf;  // the last basis function is zero at 0.1: 0 * inf is NaN there
  const Values v = run(s);
  // The infinite coefficient belongs to C, so the mean at 0.1 stays at 2.
  EXPECT_NEAR(v.mu[0], 2.0, 1e-14);
  EXPECT_TRUE(std::isnan(v.mu[1]));
  EXPECT_TRUE(std::isnan(v.ct[0]));
  EXPECT_TRUE(std::isnan(v.ct[1]));
  // 0.9 lies in the last interval [0.8, 1], where the last basis function is positive, so infinity
  // times it is infinite; NaN is accepted too.
  EXPECT_TRUE(std::isinf(v.ct[2]) || std::isnan(v.ct[2]));
}

}  // namespace
