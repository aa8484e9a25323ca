// Fritsch-Carlson tangents: both worked examples, the s = 9 boundary, zero and NaN secants, and
// monotonicity of the resulting interpolant on seeded random non-decreasing data.
#include "warping/fctangents.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

// Feeds interior knots, ordinates and the range ends to qs::fctangents through one small wrapper
// and compares the tangents with hand-worked tables, then with the properties that make a cubic
// monotone. The table cases fix exact behaviour at flat, undefined and steep secants. The seeded
// random test rebuilds each interval with its own Hermite evaluator, so an error in the library's
// basis code cannot hide an error in the tangents.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::vector<double> tangents(const std::vector<double>& xk, const std::vector<double>& yv,
                             double lo, double hi) {
  // Starting from NaN makes any entry that fctangents leaves unwritten fail the later comparisons.
  std::vector<double> t(yv.size(), kNaN);
  // The count passed is that of the interior knots, while yv and t hold two entries more, for lo
  // and hi.
  qs::fctangents(xk.data(), yv.data(), lo, hi, t.data(), static_cast<int>(xk.size()));
  return t;
}

TEST(Fctangents, Cases) {
  // In the steep case the secants are 0.1, 2.9, 0.1 and the starting tangents 0.1, 1.5, 1.5, 0.1.
  // The first interval has ratios 1 and 15, so 1 + 225 = 226 exceeds 9 and both tangents shrink by
  // 3 / sqrt(226).
  const double tau = 3.0 / std::sqrt(226.0);
  struct Case {
    const char* name;
    std::vector<double> xk, yv;
    double lo, hi;
    std::vector<double> want;
  };
  const Case cases[] = {
      {"steep middle interval",
       {1, 2},
       {0, 0.1, 3, 3.1},
       0,
       3,
       {0.1 * tau, 1.5 * tau, 1.5 * tau, 0.1 * tau}},
      {"flat middle interval", {1, 2}, {0, 1, 1, 2}, 0, 3, {1, 0, 0, 1}},
      {"no knots: the secant twice", {}, {2, 5}, 1, 7, {0.5, 0.5}},
      {"no knots, falling", {}, {4, 1}, 0, 2, {-1.5, -1.5}},
      {"s = 9 is kept", {1, 2}, {0, 0, 1, 6}, 0, 3, {0, 0, 3, 5}},
      {"zero secant between steep ones", {1, 2}, {0, 10, 10, 20}, 0, 3, {10, 0, 0, 10}},
      {"coincident abscissae with equal ordinates: NaN secant clears",
       {1, 1},
       {0, 1, 1, 3},
       0,
       3,
       {1, 0, 0, 1}},
      {"linear data keep the slope", {0.5, 1.25, 3}, {1, 2, 3.5, 7, 9}, 0, 4, {2, 2, 2, 2, 2}},
  };
  for (const Case& c : cases) {
    const std::vector<double> t = tangents(c.xk, c.yv, c.lo, c.hi);
    ASSERT_EQ(t.size(), c.want.size()) << c.name;
    // The tolerance is absolute up to a wanted size of 1 and relative above it.
    for (size_t k = 0; k < t.size(); ++k)
      EXPECT_NEAR(t[k], c.want[k], 4e-16 * std::max(1.0, std::fabs(c.want[k])))
          << c.name << " k=" << k + 1;
  }
  // Literal decimals check the same example without going through tau.
  const std::vector<double> t = tangents({1, 2}, {0, 0.1, 3, 3.1}, 0, 3);
  EXPECT_NEAR(t[0], 0.0199557, 1e-7);
  EXPECT_NEAR(t[1], 0.299336, 1e-6);
}

TEST(Fctangents, JustAboveNineIsRescaled) {
  // Secants (0, 1, 5 + 1e-6): the middle interval starts from alpha = 0, beta = 3 + 5e-7.
  const std::vector<double> t = tangents({1, 2}, {0, 0, 1, 6.000001}, 0, 3);
  const double beta = (1 + 5.000001) * 0.5;
  const double scaled = beta * (3.0 / std::sqrt(beta * beta));
  EXPECT_EQ(t[0], 0.0);
  EXPECT_EQ(t[1], 0.0);
  EXPECT_NEAR(t[2], 3.0, 1e-15);
  EXPECT_NE(t[2], beta);
  EXPECT_NEAR(t[2], scaled, 1e-15);
  // The last interval has ratios of about 0.6 and 1, whose squares sum to 1.36, so its end tangent
  // stays at the secant.
  EXPECT_NEAR(t[3], 5.000001, 4e-15);
}

// Hermite cubic on [a, b] in monomial form, written independently of the routines under test.
double hermite(double a, double b, double pa, double pb, double ma, double mb, double x) {
  // The tangents are slopes in x, so their terms carry a factor h once the position is scaled to
  // s.
  const double h = b - a, s = (x - a) / h, s2 = s * s, s3 = s2 * s;
  return (2 * s3 - 3 * s2 + 1) * pa + (s3 - 2 * s2 + s) * h * ma + (-2 * s3 + 3 * s2) * pb +
         (s3 - s2) * h * mb;
}

TEST(FctangentsProperty, NonDecreasingDataGiveANonDecreasingInterpolant) {
  std::mt19937_64 rng(314159);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::uniform_int_distribution<int> count(0, 8);
  for (int trial = 0; trial < 400; ++trial) {
    const int nknot = count(rng);
    const double lo = -2 + unit(rng), hi = lo + 0.5 + 5 * unit(rng);
    std::vector<double> xn(nknot + 2), yv(nknot + 2);
    xn[0] = lo;
    for (int k = 1; k <= nknot; ++k) xn[k] = xn[k - 1] + unit(rng) + 0.01;
    // The extra gap after the last knot keeps it strictly below hi after rescaling.
    const double span = xn[nknot] + unit(rng) + 0.01 - lo;
    for (int k = 1; k <= nknot; ++k) xn[k] = lo + (xn[k] - lo) * (hi - lo) / span;
    xn[nknot + 1] = hi;
    yv[0] = unit(rng);
    for (int k = 1; k < nknot + 2; ++k) {
      const double r = unit(rng);
      // A quarter of the steps are flat, about 15% rise by up to 20, and the rest rise by less
      // than 1.
      yv[k] =
          yv[k - 1] + (r < 0.25 ? 0.0 : (r < 0.4 ? 20 * unit(rng) : unit(rng)));  // flats, steps
    }
    const std::vector<double> xk(xn.begin() + 1, xn.end() - 1);
    const std::vector<double> t = tangents(xk, yv, lo, hi);
    for (int k = 0; k < nknot + 1; ++k) {
      const double d = (yv[k + 1] - yv[k]) / (xn[k + 1] - xn[k]);
      EXPECT_GE(t[k], 0.0) << "trial " << trial << " k=" << k;
      if (d > 0) {
        const double a = t[k] / d, b = t[k + 1] / d;
        // Ratios inside the circle of radius 3 are sufficient for a monotone cubic; the slack
        // covers rounding only.
        EXPECT_LE(a * a + b * b, 9.0 * (1 + 1e-12)) << "trial " << trial << " interval " << k + 1;
      } else {
        // Over a flat interval any nonzero end slope would make the cubic leave the constant
        // value.
        EXPECT_EQ(t[k], 0.0) << "trial " << trial << " interval " << k + 1;
        EXPECT_EQ(t[k + 1], 0.0) << "trial " << trial << " interval " << k + 1;
      }
      double prev = yv[k];
      for (int q = 1; q <= 64; ++q) {
        const double x = xn[k] + (xn[k + 1] - xn[k]) * (q / 64.0);
        const double y = hermite(xn[k], xn[k + 1], yv[k], yv[k + 1], t[k], t[k + 1], x);
        EXPECT_GE(y, prev - 1e-12 * (1 + std::fabs(prev))) << "trial " << trial << " x=" << x;
        prev = y;
      }
    }
  }
}

}  // namespace
