// Hermite basis matrices: cubic reproduction (worked example and random cubics), partition of
// unity, zero columns outside the range, node values, the range message, and block processing.
#include "warping/basis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

// Calls qs::basis for a set of points and checks the weights it returns for the values and slopes
// at the nodes lo, the interior knots and hi. run() captures both matrices and the printed text in
// a Call, and reproduce() applies one point's column to a known cubic. Two values and two slopes
// determine a cubic on an interval, so the result must equal that cubic at the point. The
// remaining tests cover nodes, points outside the range, rejected knots and large batches.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
const std::string kRangeLine = " Knots outside range in HWARPINV/BASIS\n";

struct Call {
  std::vector<double> hval, hslope;  // K x npts, leading dimension K
  std::string out;
  int K = 0;
  // Each point owns a column of K consecutive entries, one per node.
  double val(int j, int i) const { return hval[j + static_cast<size_t>(i) * K]; }
  double slope(int j, int i) const { return hslope[j + static_cast<size_t>(i) * K]; }
};

Call run(const std::vector<double>& t, const std::vector<double>& iknots, double lo, double hi,
         double poison = kNaN) {
  Call c;
  // The two extra nodes are lo and hi. K has to be set before the arrays are sized and before
  // val() or slope() is used.
  c.K = static_cast<int>(iknots.size()) + 2;
  c.hval.assign(static_cast<size_t>(c.K) * t.size(), poison);
  c.hslope.assign(static_cast<size_t>(c.K) * t.size(), poison);
  testing::internal::CaptureStdout();
  qs::basis(t.data(), iknots.data(), lo, hi, c.hval.data(), c.hslope.data(),
            static_cast<int>(t.size()), static_cast<int>(iknots.size()));
  c.out = testing::internal::GetCapturedStdout();
  return c;
}

// sum_j f(xn(j)) hval(j, i) + sum_j f'(xn(j)) hslope(j, i) for the cubic f = c0 + c1 t + c2 t^2 +
// c3 t^3.
double reproduce(const Call& c, int i, const std::vector<double>& xn, const double (&cf)[4]) {
  double s = 0;
  for (int j = 0; j < c.K; ++j) {
    const double x = xn[j];
    // Horner form of the cubic; the next line is its derivative c1 + 2 c2 x + 3 c3 x^2 in the same
    // form.
    const double f = cf[0] + x * (cf[1] + x * (cf[2] + x * cf[3]));
    const double df = cf[1] + x * (2 * cf[2] + x * 3 * cf[3]);
    s += f * c.val(j, i) + df * c.slope(j, i);
  }
  return s;
}

TEST(Basis, WorkedCubicReproduction) {
  const std::vector<double> t = {2.7, 9.9};
  const Call c = run(t, {2, 3.5, 7}, 0, 10);
  EXPECT_EQ(c.out, "");
  const std::vector<double> xn = {0, 2, 3.5, 7, 10};
  const double cube[4] = {0, 0, 0, 1};
  // 2.7 falls in [2, 3.5] and 9.9 in [7, 10]; their cubes are 19.683 and 970.299.
  EXPECT_NEAR(reproduce(c, 0, xn, cube), 19.683, 1e-12 * 19.683);
  EXPECT_NEAR(reproduce(c, 1, xn, cube), 970.299, 1e-12 * 970.299);
}

TEST(Basis, EdgePointsAndNodes) {
  // Nodes (0, 2, 3.5, 7, 10); points: lo, hi, each interior node, below, above, NaN.
  const std::vector<double> t = {0, 10, 2, 3.5, 7, -0.5, 10.5, kNaN};
  const Call c = run(t, {2, 3.5, 7}, 0, 10);
  EXPECT_EQ(c.out, "");
  // Maps the first five points to their nodes: lo is node 0, hi node 4, and 2, 3.5 and 7 are nodes
  // 1 to 3. At a node its own value has weight one and everything else vanishes.
  const int node_of[5] = {0, 4, 1, 2, 3};
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < c.K; ++j) {
      if (j == node_of[i]) {
        EXPECT_EQ(c.val(j, i), 1.0) << "t=" << t[i] << " node " << j + 1;
      } else {
        EXPECT_NEAR(c.val(j, i), 0.0, 1e-15) << "t=" << t[i] << " node " << j + 1;
      }
      EXPECT_NEAR(c.slope(j, i), 0.0, 1e-15) << "t=" << t[i] << " node " << j + 1;
    }
  // The points below, above and at NaN must get columns of zeros. The buffers start as NaN, so
  // skipping these columns would fail the comparison. No message is expected, as the range check
  // concerns knots and not points.
  for (int i = 5; i < 8; ++i)
    for (int j = 0; j < c.K; ++j) {
      EXPECT_EQ(c.val(j, i), 0.0) << "t=" << t[i] << " node " << j + 1;
      EXPECT_EQ(c.slope(j, i), 0.0) << "t=" << t[i] << " node " << j + 1;
    }
}

TEST(Basis, NoKnotsIsTheTwoNodeClosedForm) {
  const double lo = -1, hi = 3;
  const std::vector<double> t = {-1, -0.2, 0.5, 1.7, 3};
  const Call c = run(t, {}, lo, hi);
  for (size_t i = 0; i < t.size(); ++i) {
    // s is the distance from lo as a fraction of the range and r the same from hi, so the second
    // node's weights mirror the first's, with the slope's sign reversed. At t = 0.5, s = 1.5/4 =
    // 0.375 and the value weights are 0.68359375 and 0.31640625, which sum to 1.
    const double s = (t[i] - lo) / (hi - lo), r = 1 - s;
    EXPECT_NEAR(c.val(0, i), (1 - s) * (1 - s) * (1 + 2 * s), 1e-15) << "t=" << t[i];
    EXPECT_NEAR(c.val(1, i), (1 - r) * (1 - r) * (1 + 2 * r), 1e-15) << "t=" << t[i];
    EXPECT_NEAR(c.slope(0, i), (hi - lo) * (1 - s) * (1 - s) * s, 1e-14) << "t=" << t[i];
    EXPECT_NEAR(c.slope(1, i), -(hi - lo) * (1 - r) * (1 - r) * r, 1e-14) << "t=" << t[i];
  }
}

TEST(Basis, KnotsOutsideTheRange) {
  struct Case {
    const char* name;
    std::vector<double> knots;
    int npts;
    bool rejected;
  };
  const Case cases[] = {
      {"above", {2, 11}, 3, true},
      {"below", {-1, 5}, 3, true},
      {"both: one line", {-1, 11}, 3, true},
      {"no points, still checked", {-1, 5}, 0, true},
      {"equal to lo and hi pass", {0, 10}, 3, false},
      {"inside", {1, 9}, 0, false},
  };
  for (const Case& c : cases) {
    const std::vector<double> t(c.npts, 4.0);
    // 42 instead of NaN lets the rejected cases test with == that both matrices were left
    // untouched.
    const Call r = run(t, c.knots, 0, 10, 42.0);
    EXPECT_EQ(r.out, c.rejected ? kRangeLine : "") << c.name;
    for (size_t e = 0; e < r.hval.size(); ++e) {
      if (c.rejected) {
        EXPECT_EQ(r.hval[e], 42.0) << c.name << " element " << e;
        EXPECT_EQ(r.hslope[e], 42.0) << c.name << " element " << e;
      } else {
        EXPECT_NE(r.hval[e], 42.0) << c.name << " element " << e;
        // Knots equal to lo and hi create intervals of length zero, so a division by such a length
        // would show up here.
        EXPECT_TRUE(std::isfinite(r.hslope[e])) << c.name << " element " << e;
      }
    }
  }
}

TEST(BasisProperty, RandomCubicsPartitionOfUnityAndBand) {
  std::mt19937_64 rng(2718);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::uniform_int_distribution<int> count(0, 7);
  for (int trial = 0; trial < 200; ++trial) {
    const int nknot = count(rng);
    const double lo = -3 + 2 * unit(rng), hi = lo + 1 + 4 * unit(rng);
    std::vector<double> xn(nknot + 2);
    xn[0] = lo;
    for (int k = 1; k <= nknot + 1; ++k) xn[k] = xn[k - 1] + 0.05 + unit(rng);
    // Rescales the raw nodes so that the last one lands on hi. The loop reads the raw end xn[nknot
    // + 1], so that element may be overwritten with hi only afterwards. With no knots both loops
    // leave the interior empty and the nodes are lo and hi.
    for (int k = 1; k <= nknot; ++k) xn[k] = lo + (xn[k] - lo) * (hi - lo) / (xn[nknot + 1] - lo);
    xn[nknot + 1] = hi;
    const std::vector<double> iknots(xn.begin() + 1, xn.end() - 1);
    std::vector<double> t(40);
    for (double& x : t) x = lo + (hi - lo) * unit(rng);
    t[0] = lo;
    t[1] = hi;
    const Call c = run(t, iknots, lo, hi);
    ASSERT_EQ(c.out, "");
    double cf[4];
    for (double& v : cf) v = 4 * unit(rng) - 2;
    // For f = 1 the derivative is zero and reproduce() becomes the plain sum of the value weights.
    // For f = t the slope weights contribute as well.
    const double one[4] = {1, 0, 0, 0}, ident[4] = {0, 1, 0, 0};
    for (size_t i = 0; i < t.size(); ++i) {
      const double x = t[i];
      const double want = cf[0] + x * (cf[1] + x * (cf[2] + x * cf[3]));
      double scale = 0;
      for (double v : cf) scale = scale * std::max(1.0, std::fabs(x)) + std::fabs(v);
      EXPECT_NEAR(reproduce(c, static_cast<int>(i), xn, cf), want, 1e-13 * (1 + scale) * 8)
          << "trial " << trial << " t=" << x;
      EXPECT_NEAR(reproduce(c, static_cast<int>(i), xn, one), 1.0, 4 * 0x1p-52)
          << "trial " << trial << " t=" << x;
      EXPECT_NEAR(reproduce(c, static_cast<int>(i), xn, ident), x, 1e-14 * (1 + std::fabs(x)))
          << "trial " << trial << " t=" << x;
      // Only the two nodes of the point's interval carry weight.
      int nonzero_rows = 0;
      for (int j = 0; j < c.K; ++j) nonzero_rows += c.val(j, i) != 0 || c.slope(j, i) != 0;
      // At a node just one row may be nonzero, hence an upper bound and not an equality.
      EXPECT_LE(nonzero_rows, 2) << "trial " << trial << " t=" << x;
    }
  }
}

TEST(Basis, ManyPointsEqualOnePointAtATime) {
  // More points than one block: every column equals the single-point call bit for bit.
  std::mt19937_64 rng(5);
  // The draws reach half a unit past both ends of [0, 10], so zero columns are mixed in with
  // ordinary ones.
  std::uniform_real_distribution<double> unit(-0.5, 10.5);
  std::vector<double> t(1234);
  for (double& x : t) x = unit(rng);
  const std::vector<double> knots = {1.5, 4, 4.5, 8};
  const Call all = run(t, knots, 0, 10);
  for (size_t i = 0; i < t.size(); ++i) {
    const Call one = run({t[i]}, knots, 0, 10);
    for (int j = 0; j < all.K; ++j) {
      // ASSERT ends the test at the first difference instead of reporting thousands of entries.
      ASSERT_EQ(all.val(j, i), one.val(j, 0)) << "t=" << t[i] << " node " << j + 1;
      ASSERT_EQ(all.slope(j, i), one.slope(j, 0)) << "t=" << t[i] << " node " << j + 1;
    }
  }
}

}  // namespace
