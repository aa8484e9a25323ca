// Warping functions and registered times of whole curves: against hwarpinv2 itself (bit for bit,
// on seeded random curves that include extreme parameters, ties, NaN and out-of-range times),
// the identity for parameters equal to THETA0, both ends fixed, monotone, the registered time as
// the first grid point whose warped value reaches the time, the rejections, and the counts.
#include "warping/warp_curves.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "splines/jupp2.h"
#include "warping/hwarpinv2.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct Curves {
  std::vector<double> t, theta, theta0, nu;
  double rng[2] = {0, 1};
  int ncv = 0, nth = 0;
};

struct Result {
  std::vector<double> treg, w;
  int ierr = -7;
  qs::WarpFailure failure;
  std::string out;
};

Result run(const Curves& c) {
  Result r;
  r.treg.assign(c.t.size(), -123.0);
  r.w.assign(c.t.size(), -123.0);
  testing::internal::CaptureStdout();
  qs::warp_curves(c.t.data(), c.rng, c.theta0.data(), c.theta.data(), c.nu.data(), r.treg.data(),
                  r.w.data(), r.ierr, r.failure, static_cast<int>(c.t.size()), c.ncv, c.nth);
  r.out = testing::internal::GetCapturedStdout();
  return r;
}

// Row c of theta (ncv x nth, column-major).
std::vector<double> row(const Curves& c, int curve) {
  std::vector<double> r(static_cast<size_t>(c.nth));
  for (int k = 0; k < c.nth; ++k) r[k] = c.theta[curve + static_cast<size_t>(k) * c.ncv];
  return r;
}

std::vector<double> knots(const std::vector<double>& theta, double lo, double hi) {
  std::vector<double> k(theta.size());
  int ierr = 0;
  qs::jupp2(theta.data(), lo, hi, "inverse", k.data(), ierr, 1, static_cast<int>(theta.size()));
  return k;
}

std::vector<double> grid(double lo, double hi) {
  std::vector<double> g(qs::kWarpGrid);
  qs::hwarp_grid(lo, hi, g.data());
  return g;
}

// Seeded curves on [lo, hi] with times inside, at the ends, outside, on grid points, and NaN.
Curves random_curves(unsigned seed, int ncv, int nth, double lo, double hi, double spread) {
  std::mt19937 gen(seed);
  std::normal_distribution<double> normal(0.0, spread);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  Curves c;
  c.rng[0] = lo;
  c.rng[1] = hi;
  c.ncv = ncv;
  c.nth = nth;
  for (int k = 0; k < nth; ++k) c.theta0.push_back(normal(gen) / 2);
  c.theta.resize(static_cast<size_t>(ncv) * nth);
  for (int i = 0; i < ncv; ++i)
    for (int k = 0; k < nth; ++k) c.theta[i + static_cast<size_t>(k) * ncv] = c.theta0[k] + normal(gen);
  const std::vector<double> g = grid(lo, hi);
  for (int i = 0; i < ncv; ++i) {
    const int n = 3 + static_cast<int>(gen() % 40);
    c.nu.push_back(n);
    for (int j = 0; j < n; ++j) {
      const unsigned kind = gen() % 20;
      double t = lo + (hi - lo) * unit(gen);
      if (kind == 0) t = lo;
      if (kind == 1) t = hi;
      if (kind == 2) t = lo - (hi - lo) * unit(gen);
      if (kind == 3) t = hi + (hi - lo) * unit(gen);
      if (kind == 4) t = g[gen() % qs::kWarpGrid];
      if (kind == 5) t = kNaN;
      c.t.push_back(t);
    }
  }
  return c;
}

TEST(WarpCurves, RegisteredTimesAreThoseOfHwarpinv2BitForBit) {
  struct Shape {
    unsigned seed;
    int ncv, nth;
    double lo, hi, spread;
  };
  const Shape shapes[] = {
      {1, 12, 3, 0, 1, 0.4},    {2, 9, 1, -2, 3, 1.0},  {3, 7, 5, 10, 20, 0.8},
      {4, 5, 2, 0, 1, 6.0},     // steep warps: near-flat pieces and ties in the tabulation
      {5, 6, 4, -1e-3, 1e-3, 0.3}, {6, 4, 0, 0, 1, 0.0},  // no knots: the identity
  };
  for (const Shape& s : shapes) {
    const Curves c = random_curves(s.seed, s.ncv, s.nth, s.lo, s.hi, s.spread);
    const Result r = run(c);
    ASSERT_EQ(r.ierr, 0) << "seed " << s.seed;
    EXPECT_EQ(r.out, "") << "seed " << s.seed;
    const std::vector<double> mean = knots(c.theta0, s.lo, s.hi);
    size_t offset = 0;
    for (int i = 0; i < c.ncv; ++i) {
      const int n = static_cast<int>(c.nu[i]);
      const std::vector<double> ind = knots(row(c, i), s.lo, s.hi);
      std::vector<double> want(static_cast<size_t>(n));
      int ierr = -1;
      testing::internal::CaptureStdout();
      qs::hwarpinv2(c.t.data() + offset, ind.data(), mean.data(), c.rng, want.data(), ierr, n, c.nth);
      testing::internal::GetCapturedStdout();
      ASSERT_EQ(ierr, 0);
      for (int j = 0; j < n; ++j) {
        const double got = r.treg[offset + j];
        const bool same = (std::isnan(got) && std::isnan(want[j])) || got == want[j];
        EXPECT_TRUE(same) << "seed " << s.seed << " curve " << i << " t=" << c.t[offset + j]
                          << ": " << got << " vs " << want[j];
      }
      offset += static_cast<size_t>(n);
    }
  }
}

TEST(WarpCurves, ParametersEqualToTheta0GiveTheIdentity) {
  Curves c = random_curves(11, 6, 3, -1, 2, 0.5);
  for (int i = 0; i < c.ncv; ++i)
    for (int k = 0; k < c.nth; ++k) c.theta[i + static_cast<size_t>(k) * c.ncv] = c.theta0[k];
  const Result r = run(c);
  ASSERT_EQ(r.ierr, 0);
  const std::vector<double> g = grid(-1, 2);
  for (size_t j = 0; j < c.t.size(); ++j) {
    const double t = c.t[j];
    if (std::isnan(t)) {
      EXPECT_TRUE(std::isnan(r.treg[j]));
      EXPECT_TRUE(std::isnan(r.w[j]));
      continue;
    }
    if (t < -1 || t > 2) {
      EXPECT_TRUE(std::isnan(r.w[j])) << "t=" << t << " lies outside the range";
    } else {
      EXPECT_NEAR(r.w[j], t, 1e-14) << "t=" << t;
    }
    // the identity registers a time to the first grid point at or above it (the tabulated
    // identity is exact to rounding, so compare with a margin of a few ulps of the grid)
    const auto above = std::lower_bound(g.begin(), g.end(), t - 1e-14);
    const double want = above == g.end() ? 2.0 : *above;
    EXPECT_NEAR(r.treg[j], t <= -1 ? -1.0 : want, 1e-12) << "t=" << t;
  }
}

TEST(WarpCurves, EndsFixedMonotoneAndTheRegisteredTimeIsWhereTheWarpingReachesTheTime) {
  const double lo = 2, hi = 5;
  Curves c = random_curves(21, 10, 4, lo, hi, 0.9);
  // replace the times by a sorted fine grid per curve, ends included
  c.t.clear();
  c.nu.assign(static_cast<size_t>(c.ncv), 301);
  for (int i = 0; i < c.ncv; ++i)
    for (int j = 0; j <= 300; ++j) c.t.push_back(lo + (hi - lo) * j / 300.0);
  const Result r = run(c);
  ASSERT_EQ(r.ierr, 0);
  const std::vector<double> g = grid(lo, hi);
  // the warping at the grid points, evaluated by the same routine
  Curves at_grid = c;
  at_grid.t.clear();
  at_grid.nu.assign(static_cast<size_t>(c.ncv), qs::kWarpGrid);
  for (int i = 0; i < c.ncv; ++i) at_grid.t.insert(at_grid.t.end(), g.begin(), g.end());
  const Result wg = run(at_grid);
  ASSERT_EQ(wg.ierr, 0);
  for (int i = 0; i < c.ncv; ++i) {
    const size_t o = static_cast<size_t>(i) * 301;
    EXPECT_DOUBLE_EQ(r.w[o], lo) << "curve " << i;
    EXPECT_NEAR(r.w[o + 300], hi, 1e-12) << "curve " << i;
    for (int j = 1; j <= 300; ++j) {
      EXPECT_GE(r.w[o + j], r.w[o + j - 1]) << "curve " << i << " point " << j;
      EXPECT_GE(r.treg[o + j], r.treg[o + j - 1]) << "curve " << i << " point " << j;
    }
    const double* w_at_grid = wg.w.data() + static_cast<size_t>(i) * qs::kWarpGrid;
    for (int j = 0; j <= 300; ++j) {
      const double t = c.t[o + j];
      const double tr = r.treg[o + j];
      const auto at = std::find(g.begin(), g.end(), tr);
      if (at == g.end()) {  // registered to hi: every tabulated value is below t
        EXPECT_EQ(tr, hi);
        EXPECT_LT(w_at_grid[qs::kWarpGrid - 1], t);
        continue;
      }
      const size_t k = static_cast<size_t>(at - g.begin());
      EXPECT_GE(w_at_grid[k], t) << "curve " << i << " t=" << t;
      if (k > 0) {
        EXPECT_LT(w_at_grid[k - 1], t) << "curve " << i << " t=" << t;
      }
    }
  }
}

TEST(WarpCurves, RejectedKnotSequencesNameTheCurveOrTheMeanKnots) {
  struct Case {
    const char* name;
    std::vector<double> theta0, theta;  // theta: 3 curves x 2 parameters, column-major
    int curve;
    int written;  // values written before the rejection (two per curve)
  };
  const Case cases[] = {
      {"mean knots from huge THETA0", {1000, 0}, {0, 0, 0, 0, 0, 0}, -1, 0},
      {"second curve", {0, 0}, {0, 1000, 0, 0, 0, 0}, 1, 2},
      {"third curve, infinite", {0, 0}, {0, 0, -kInf, 0, 0, 0}, 2, 4},
  };
  for (const Case& k : cases) {
    Curves c;
    c.ncv = 3;
    c.nth = 2;
    c.theta0 = k.theta0;
    c.theta = k.theta;
    c.nu = {2, 2, 2};
    c.t = {0.1, 0.6, 0.2, 0.7, 0.3, 0.8};
    const Result r = run(c);
    EXPECT_EQ(r.ierr, 1) << k.name;
    EXPECT_EQ(r.out, "") << k.name << ": the routine prints nothing";
    EXPECT_EQ(r.failure.curve, k.curve) << k.name;
    EXPECT_EQ(r.failure.check, qs::KnotCheck::out_of_range) << k.name;
    for (int j = 0; j < 6; ++j) {
      if (j < k.written) {
        EXPECT_NE(r.treg[j], -123.0) << k.name << " value " << j;
      } else {
        EXPECT_EQ(r.treg[j], -123.0) << k.name << " value " << j << " written after the rejection";
      }
    }
  }
}

TEST(WarpCurves, CountsAreTruncatedAndNeverReadPastTheTimes) {
  Curves c;
  c.ncv = 3;
  c.nth = 1;
  c.theta0 = {0};
  c.theta = {0, 0.5, -0.5};
  c.t = {0.25, 0.5, 0.75, 0.1, 0.9};
  c.nu = {2.9, -0.5, 7};  // 2, 0 and (capped at what is left) 3
  const Result r = run(c);
  ASSERT_EQ(r.ierr, 0);
  for (size_t j = 0; j < c.t.size(); ++j) EXPECT_NE(r.treg[j], -123.0) << "value " << j;
  EXPECT_EQ(r.w[0], 0.25);  // curve 1 is the identity (its parameter equals THETA0)
  // values 2..4 belong to curve 3 (curve 2 is empty): its warping is not the identity
  EXPECT_NE(r.w[2], 0.75);
}

}  // namespace
