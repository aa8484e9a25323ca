// Inverse time warping: the worked examples (to the grid point), every rejection with its line,
// the check order, NaN handling, the quiet pieces, and properties of registered times on seeded
// random knot sequences, with an independent evaluation of the warping function.
#include "warping/hwarpinv2.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "splines/jupp2.h"
#include "warping/basis.h"
#include "warping/fctangents.h"

namespace {

// Runs qs::hwarpinv2 with its standard output captured and checks the registered times, the error
// code and the printed line together. The expected results come from the routine's quiet pieces
// called one by one, from a plain scan that restates the search rule, and from a direct evaluation
// of the warping function. In these tests the mean knots are the abscissae and the individual
// knots the ordinates of the warp w, so registering a time means finding the grid point whose w
// value is the smallest one that reaches it.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// Largest value that the plain scan accepts as a candidate, which shuts out +inf but keeps the
// largest finite double.
constexpr double kHuge = std::numeric_limits<double>::max();
constexpr int kGrid = qs::kWarpGrid;

struct Call {
  std::vector<double> treg;
  // Neither 0 nor 1, the two codes the tests expect, so a call that never sets ierr is noticed.
  int ierr = -7;
  std::string out;
};

// Makes one complete call and returns all that it produced. Capture starts just before the call
// and ends just after it, so c.out holds only what hwarpinv2 printed, and an empty string proves
// that it stayed silent.
Call run(const std::vector<double>& tobs, const std::vector<double>& ind,
         const std::vector<double>& mean, double lo, double hi) {
  Call c;
  // NaN marks entries that were never written.
  c.treg.assign(tobs.size(), kNaN);
  const double trange[2] = {lo, hi};
  testing::internal::CaptureStdout();
  qs::hwarpinv2(tobs.data(), ind.data(), mean.data(), trange, c.treg.data(), c.ierr,
                static_cast<int>(tobs.size()), static_cast<int>(ind.size()));
  c.out = testing::internal::GetCapturedStdout();
  return c;
}

std::vector<double> grid(double lo, double hi) {
  std::vector<double> g(kGrid);
  qs::hwarp_grid(lo, hi, g.data());
  return g;
}

// w tabulated on the grid through the quiet pieces, as the engine does it.
std::vector<double> tabulate(const std::vector<double>& ind, const std::vector<double>& mean,
                             double lo, double hi) {
  // K counts the nodes: the interior knots plus the two range ends.
  const int nknot = static_cast<int>(ind.size()), K = nknot + 2;
  const std::vector<double> g = grid(lo, hi);
  std::vector<double> hval(K * kGrid), hslope(K * kGrid), yn(K), tang(K), w(kGrid, kNaN);
  qs::basis(g.data(), mean.data(), lo, hi, hval.data(), hslope.data(), kGrid, nknot);
  // The ends of the range map to themselves, so w(lo) = lo and w(hi) = hi; between them the
  // individual knots are the values taken at the mean knots.
  yn[0] = lo;
  std::copy(ind.begin(), ind.end(), yn.begin() + 1);
  yn[K - 1] = hi;
  // Must follow the filling of yn, since the tangents depend on the ordinates as well as on the
  // mean knots.
  qs::fctangents(mean.data(), yn.data(), lo, hi, tang.data(), nknot);
  qs::hwarp_tabulate(hval.data(), hslope.data(), yn.data(), tang.data(), K, w.data());
  return w;
}

// The masked-minimum rule written out plainly: candidates are the values >= t that do not
// exceed the largest finite double.
int plain_register(double t, const std::vector<double>& w) {
  // kGrid means that the time lies above the whole table. A NaN in w is not below t, so a single
  // one prevents this answer, and a NaN time does too.
  if (std::all_of(w.begin(), w.end(), [t](double x) { return x < t; })) return kGrid;
  int best = -1;
  for (int i = 0; i < kGrid; ++i) {
    // Written as a negation so that a NaN on either side is skipped; w[i] < t would let it
    // through.
    if (!(w[i] >= t) || w[i] > kHuge) continue;
    // The strict comparison keeps the first index among equal values.
    if (best < 0 || w[i] < w[best]) best = i;
  }
  // Still -1 when no value qualified although not all were below t.
  return best;
}

TEST(Hwarpinv2, WorkedExampleOneKnot) {
  const std::vector<double> tobs = {-1, 0, 1.5, 3, 9.99, 10, 12};
  // The individual knot 3 is the value of w at the mean knot 5, so an observed time of 3 should
  // register near 5. The grid points are about 0.02004 apart and the answer is rounded up: w is
  // 2.98999 at g[249], short of 3, and 3.01004 at g[250], so the result is 5.01002 and not 5.
  const Call c = run(tobs, {3}, {5}, 0, 10);
  EXPECT_EQ(c.ierr, 0);
  EXPECT_EQ(c.out, "");
  const std::vector<double> g = grid(0, 10);
  const double want_approx[7] = {0, 0, 2.98597, 5.01002, 10, 10, 10};
  // The exact values tie each result to a particular grid index, which the rounded decimals alone
  // would not do. Times below lo give the first point and times above hi give hi itself.
  const double want_exact[7] = {g[0], g[0], g[149], g[250], 10, 10, 10};
  for (int j = 0; j < 7; ++j) {
    EXPECT_NEAR(c.treg[j], want_approx[j], 1e-5) << "tobs=" << tobs[j];
    EXPECT_EQ(c.treg[j], want_exact[j]) << "tobs=" << tobs[j];
  }
  // The tabulated values around the mean knot.
  const std::vector<double> w = tabulate({3}, {5}, 0, 10);
  EXPECT_NEAR(g[249], 4.98998, 1e-5);
  EXPECT_NEAR(w[249], 2.98999, 1e-5);
  EXPECT_NEAR(g[250], 5.01002, 1e-5);
  EXPECT_NEAR(w[250], 3.01004, 1e-5);
  EXPECT_LT(w[249], 3.0);
  EXPECT_GE(w[250], 3.0);
}

TEST(Hwarpinv2, NoKnotsIsTheIdentityRoundedUpToTheGrid) {
  const Call c = run({0.01, 5, 0, 10, 11, -3}, {}, {}, 0, 10);
  const std::vector<double> g = grid(0, 10);
  EXPECT_EQ(c.ierr, 0);
  EXPECT_EQ(c.out, "");
  // Without knots w(x) = x, so 0.01 lies between g[0] = 0 and g[1] = 0.02004 and moves up to g[1].
  EXPECT_EQ(c.treg[0], g[1]);
  EXPECT_NEAR(c.treg[0], 0.0200401, 1e-7);
  EXPECT_EQ(c.treg[1], g[250]);
  EXPECT_NEAR(c.treg[1], 5.01002, 1e-5);
  EXPECT_EQ(c.treg[2], 0.0);
  EXPECT_EQ(c.treg[3], 10.0);
  EXPECT_EQ(c.treg[4], 10.0);
  EXPECT_EQ(c.treg[5], 0.0);
}

TEST(Hwarpinv2, RejectionsPrintOneLineAndCopyTheTimes) {
  const std::string range = " Knots outside range in HWARPINV\n";
  const std::string ind = " Individual knot sequence not monotone increasing in HWARPINV\n";
  const std::string mean = " Mean knot sequence not monotone increasing in HWARPINV\n";
  struct Case {
    const char* name;
    std::vector<double> ind, mean;
    double lo, hi;
    std::vector<double> tobs;
    std::string out;
  };
  // Includes a NaN and times on both sides of the range, so the copy made on rejection is seen to
  // be neither clamped nor filtered.
  const std::vector<double> times = {-1, 2.5, kNaN, 7.25, 12};
  const Case cases[] = {
      {"individual knot at lo", {0, 4}, {3, 6}, 0, 10, times, range},
      {"individual knot at hi", {3, 10}, {3, 6}, 0, 10, times, range},
      {"mean knot below lo", {3, 4}, {-1, 6}, 0, 10, times, range},
      {"mean knot at hi", {3, 4}, {3, 10}, 0, 10, times, range},
      {"individual order", {5, 4}, {3, 6}, 0, 10, times, ind},
      {"mean order", {3, 4}, {6, 3}, 0, 10, times, mean},
      {"range wins over both orders", {5, 4, 11}, {6, 3, 9}, 0, 10, times, range},
      {"individual order wins over mean order", {5, 4}, {6, 3}, 0, 10, times, ind},
      {"lo above hi", {5}, {5}, 10, 0, times, range},
      {"no times: still checked", {5, 4}, {3, 6}, 0, 10, {}, ind},
      {"infinite knot", {kInf}, {5}, 0, 10, times, range},
  };
  // A rejected call reports ierr 1, prints exactly one line and still fills the output.
  for (const Case& c : cases) {
    const Call r = run(c.tobs, c.ind, c.mean, c.lo, c.hi);
    EXPECT_EQ(r.ierr, 1) << c.name;
    EXPECT_EQ(r.out, c.out) << c.name;
    ASSERT_EQ(r.treg.size(), c.tobs.size());
    // A bytewise comparison is needed because NaN never compares equal to itself.
    for (size_t j = 0; j < c.tobs.size(); ++j)  // bit for bit, NaN included
      EXPECT_EQ(std::memcmp(&r.treg[j], &c.tobs[j], sizeof(double)), 0) << c.name << " j=" << j;
  }
}

TEST(Hwarpinv2, CheckOrderOfTheQuietPieces) {
  using qs::KnotCheck;
  struct Case {
    std::vector<double> ind, mean;
    KnotCheck want;
  };
  // Ties such as (4, 4) pass, as only a decrease breaks the order. The last case has a decreasing
  // individual sequence and a mean knot equal to lo, and the range verdict comes first.
  const Case cases[] = {
      {{3, 4}, {3, 6}, KnotCheck::ok},
      {{4, 4}, {3, 6}, KnotCheck::ok},
      {{3, 4}, {6, 6}, KnotCheck::ok},
      {{5, 4}, {6, 3}, KnotCheck::individual_not_monotone},
      {{3, 4}, {6, 3}, KnotCheck::mean_not_monotone},
      {{5, 4}, {0, 3}, KnotCheck::out_of_range},
  };
  for (const Case& c : cases)
    EXPECT_EQ(qs::hwarp_check(c.ind.data(), c.mean.data(), 0, 10, 2), c.want)
        << "ind=(" << c.ind[0] << "," << c.ind[1] << ") mean=(" << c.mean[0] << "," << c.mean[1]
        << ")";
  // The messages carry no newline, whereas the captured output of a full call ends with one.
  EXPECT_EQ(qs::hwarp_message(KnotCheck::ok), "");
  EXPECT_EQ(qs::hwarp_message(KnotCheck::out_of_range), " Knots outside range in HWARPINV");
  EXPECT_EQ(qs::hwarp_message(KnotCheck::individual_not_monotone),
            " Individual knot sequence not monotone increasing in HWARPINV");
  EXPECT_EQ(qs::hwarp_message(KnotCheck::mean_not_monotone),
            " Mean knot sequence not monotone increasing in HWARPINV");
}

TEST(Hwarpinv2, EqualIndividualKnotsGiveAFlatPiece) {
  // w is flat (= 4 up to rounding) between the mean knots 3 and 6. Times at or just below 4
  // register inside the flat piece, at the grid point holding the smallest tabulated value
  // that reaches them (which need not be the first grid point of the piece); a time just above
  // 4 registers past the mean knot 6.
  const std::vector<double> tobs = {4, 4.0000001, 3.9999};
  const Call c = run(tobs, {4, 4}, {3, 6}, 0, 10);
  EXPECT_EQ(c.ierr, 0);
  EXPECT_EQ(c.out, "");
  const std::vector<double> g = grid(0, 10);
  // Rebuilt from the same pieces because rounding decides which point of the flat stretch holds
  // the smallest value that reaches 4, so the index cannot be written down by hand.
  const std::vector<double> w = tabulate({4, 4}, {3, 6}, 0, 10);
  for (int i = 0; i < kGrid; ++i)
    if (g[i] >= 3 && g[i] <= 6) {
      EXPECT_NEAR(w[i], 4.0, 1e-14) << "i=" << i;
    }
  for (size_t j = 0; j < tobs.size(); ++j) {
    const int i = plain_register(tobs[j], w);
    // Guards the g[i] lookup below against both special answers, -1 and kGrid.
    ASSERT_TRUE(i >= 0 && i < kGrid) << "tobs=" << tobs[j];
    EXPECT_EQ(c.treg[j], g[i]) << "tobs=" << tobs[j];
  }
  EXPECT_GE(c.treg[0], 3.0);
  EXPECT_LE(c.treg[0], 6.0);
  // The flat piece stays within rounding of 4, far less than 1e-7, so this time is reached only
  // after w starts to rise again.
  EXPECT_GT(c.treg[1], 6.0);
  // The bound lies below 3 because w levels off towards the mean knot: at x = 2.99 it is already
  // about 3.9999.
  EXPECT_GT(c.treg[2], 2.9);
  EXPECT_LE(c.treg[2], 6.0);
}

TEST(Hwarpinv2, NonFiniteTimesAndTabulationsGiveNan) {
  // A NaN time: NaN, no line, the other times unaffected.
  const Call c = run({2.5, kNaN, kInf, -kInf}, {3}, {5}, 0, 10);
  EXPECT_EQ(c.ierr, 0);
  EXPECT_EQ(c.out, "");
  // Comparing with a call that holds this time alone shows that its neighbours in the array do not
  // affect it.
  EXPECT_EQ(c.treg[0], run({2.5}, {3}, {5}, 0, 10).treg[0]);
  EXPECT_TRUE(std::isnan(c.treg[1]));
  // With +inf the whole table lies below the time, which gives hi. With -inf every value qualifies
  // and the smallest one, at lo, is taken.
  EXPECT_EQ(c.treg[2], 10.0);
  EXPECT_EQ(c.treg[3], 0.0);
  // Coincident mean knots pass the checks; the tangents and so every tabulated value are NaN.
  const Call d = run({0, 2.5, 5, 10}, {3, 6}, {5, 5}, 0, 10);
  // An undefined warp is not an error: the code stays 0 and nothing is printed, so callers can see
  // it only in the NaN results.
  EXPECT_EQ(d.ierr, 0);
  EXPECT_EQ(d.out, "");
  for (double t : d.treg) EXPECT_TRUE(std::isnan(t));
}

TEST(Hwarpinv2, QuietPieces) {
  const std::vector<double> g = grid(-2, 3);
  EXPECT_EQ(g[0], -2.0);
  // The last point is computed like the others and may miss hi by a few ulps, which is why
  // hwarp_registered_time takes hi as a separate argument.
  EXPECT_NEAR(g[kGrid - 1], 3.0, 4 * 0x1p-52 * 3);
  for (int i = 1; i < kGrid; ++i) {
    EXPECT_GT(g[i], g[i - 1]) << "i=" << i;
    // Equality is exact, so the products must be formed in this order; 5.0 is the length of the
    // range from -2 to 3.
    EXPECT_EQ(g[i], -2 + ((i * 1.0) * 5.0) * qs::kWarpStep) << "i=" << i;
  }
  // The three kinds of index from the search are mapped here: -1 to NaN, kGrid to the upper end,
  // and any other index to its grid point.
  EXPECT_TRUE(std::isnan(qs::hwarp_registered_time(-1, g.data(), 3.0)));
  EXPECT_EQ(qs::hwarp_registered_time(kGrid, g.data(), 3.0), 3.0);
  EXPECT_EQ(qs::hwarp_registered_time(0, g.data(), 3.0), -2.0);
  EXPECT_EQ(qs::hwarp_registered_time(17, g.data(), 3.0), g[17]);

  // The tabulation is the value sum, then the slope sum added (each over the nodes in order).
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  const int K = 5;
  std::vector<double> hv(K * kGrid), hs(K * kGrid), yn(K), tg(K), w(kGrid, kNaN);
  for (double& v : hv) v = unit(rng);
  for (double& v : hs) v = unit(rng);
  for (double& v : yn) v = 10 * unit(rng);
  for (double& v : tg) v = 10 * unit(rng);
  qs::hwarp_tabulate(hv.data(), hs.data(), yn.data(), tg.data(), K, w.data());
  for (int i = 0; i < kGrid; ++i) {
    // Two separate accumulators matter because the test demands equal bits. Adding value and slope
    // terms alternately into one sum would round differently.
    double a = 0, b = 0;
    // The K node values of one grid point are adjacent, so node j of point i is at j + i * K.
    for (int j = 0; j < K; ++j) a += hv[j + i * K] * yn[j];
    for (int j = 0; j < K; ++j) b += hs[j + i * K] * tg[j];
    EXPECT_EQ(w[i], a + b) << "i=" << i;
  }
}

TEST(Hwarpinv2Property, RegisterAgreesWithAPlainScan) {
  std::mt19937_64 rng(8128);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const double specials[] = {kNaN, kInf, -kInf, kHuge, -kHuge};
  for (int trial = 0; trial < 300; ++trial) {
    std::vector<double> w(kGrid);
    // Few distinct values, so that ties are common; a sprinkle of non-finite and extreme values.
    const int levels = 1 + static_cast<int>(unit(rng) * 20);
    for (double& x : w) {
      const double r = unit(rng);
      x = r < 0.03 ? specials[static_cast<int>(unit(rng) * 5)] : std::floor(unit(rng) * levels);
    }
    if (trial % 3 == 0) std::sort(w.begin(), w.end(), [](double a, double b) { return a < b; });
    for (int q = 0; q < 25; ++q) {
      // The times run from -1, below the ordinary values, to just past the top level. The added
      // 0.5 on odd q puts a time between two levels, where no entry equals it. For 3 levels the
      // whole-number times are -1 to 3.
      double t = std::floor(unit(rng) * (levels + 2)) - 1 + (q % 2 ? 0.5 : 0.0);
      if (q == 0) t = kNaN;
      if (q == 1) t = kInf;
      if (q == 2) t = -kInf;
      // At this time only entries equal to the largest double can qualify, since +inf is excluded.
      if (q == 3) t = kHuge;
      EXPECT_EQ(qs::hwarp_register(t, w.data()), plain_register(t, w))
          << "trial " << trial << " t=" << t;
    }
  }
  // All values NaN: nothing qualifies and not all are below.
  const std::vector<double> nan_grid(kGrid, kNaN);
  EXPECT_EQ(qs::hwarp_register(1.0, nan_grid.data()), -1);
  // Only +inf at or above the time.
  std::vector<double> inf_top(kGrid, 0.0);
  inf_top[kGrid - 1] = kInf;
  // +inf is not below 1, so the time is not above the whole table, yet it may not be chosen
  // either, which leaves -1. For time 0 the tied zeros qualify and the first index is returned.
  EXPECT_EQ(qs::hwarp_register(1.0, inf_top.data()), -1);
  EXPECT_EQ(qs::hwarp_register(0.0, inf_top.data()), 0);
}

// The warping function evaluated directly, piece by piece, from the nodes and the tangents.
double warp(const std::vector<double>& xn, const std::vector<double>& yn,
            const std::vector<double>& tang, double x) {
  // Stopping at k + 2 keeps node k + 1 valid, so x = hi is evaluated in the last piece.
  size_t k = 0;
  while (k + 2 < xn.size() && x >= xn[k + 1]) ++k;
  const double h = xn[k + 1] - xn[k], s = (x - xn[k]) / h, s2 = s * s, s3 = s2 * s;
  return (2 * s3 - 3 * s2 + 1) * yn[k] + (s3 - 2 * s2 + s) * h * tang[k] +
         (-2 * s3 + 3 * s2) * yn[k + 1] + (s3 - s2) * h * tang[k + 1];
}

TEST(Hwarpinv2Property, RegisteredTimesAreGridPointsInOrderAndInvertTheWarp) {
  std::mt19937_64 rng(20240611);
  std::normal_distribution<double> normal(0.0, 0.7);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::uniform_int_distribution<int> count(0, 6);
  for (int trial = 0; trial < 150; ++trial) {
    const int nknot = count(rng);
    const double lo = -1 + 2 * unit(rng), hi = lo + 1 + 10 * unit(rng);
    // Knot sequences from random parameter vectors, as the cores make them.
    std::vector<double> theta(2 * std::max(nknot, 1)), knots(theta.size(), kNaN);
    for (double& v : theta) v = normal(rng);
    int ierr = 0;
    if (nknot > 0) qs::jupp2(theta.data(), lo, hi, "inverse", knots.data(), ierr, 2, nknot);
    std::vector<double> mean(nknot), ind(nknot);
    for (int k = 0; k < nknot; ++k) {
      // The two sequences are interleaved: with two knots the array reads mean 0, individual 0,
      // mean 1, individual 1.
      mean[k] = knots[2 * k];
      ind[k] = knots[2 * k + 1];
    }
    std::vector<double> tobs(60);
    // Reaches half a unit beyond each end, so clamping to lo and hi is exercised too.
    for (double& t : tobs) t = lo - 0.5 + (hi - lo + 1) * unit(rng);
    // Sorted input lets the order of the results be checked by comparing neighbours.
    std::sort(tobs.begin(), tobs.end());
    const Call c = run(tobs, ind, mean, lo, hi);
    ASSERT_EQ(c.ierr, 0) << "trial " << trial;
    ASSERT_EQ(c.out, "") << "trial " << trial;
    const std::vector<double> g = grid(lo, hi);
    std::vector<double> xn = {lo}, yn = {lo};
    xn.insert(xn.end(), mean.begin(), mean.end());
    yn.insert(yn.end(), ind.begin(), ind.end());
    xn.push_back(hi);
    yn.push_back(hi);
    std::vector<double> tang(nknot + 2);
    qs::fctangents(mean.data(), yn.data(), lo, hi, tang.data(), nknot);
    for (size_t j = 0; j < tobs.size(); ++j) {
      const double r = c.treg[j];
      const auto at = std::find(g.begin(), g.end(), r);
      // hi is allowed apart from the grid because the last grid point can differ from it by
      // rounding.
      EXPECT_TRUE(at != g.end() || r == hi) << "trial " << trial << " tobs=" << tobs[j];
      EXPECT_GE(r, lo);
      EXPECT_LE(r, hi);
      if (j > 0) {
        EXPECT_GE(r, c.treg[j - 1]) << "trial " << trial << " tobs=" << tobs[j];
      }
      // A result of hi that is not a grid value has no index, so the inversion checks cannot be
      // applied to it.
      if (at == g.end()) continue;
      const size_t i = static_cast<size_t>(at - g.begin());
      // Scaled to the size of the range and its offset, since warp sums its terms in another order
      // than the tabulation and so rounds differently.
      const double tol = 1e-12 * (hi - lo + std::fabs(lo));
      if (r != hi) {  // hi is also where times above the last tabulated value go
        EXPECT_GE(warp(xn, yn, tang, g[i]), tobs[j] - tol)
            << "trial " << trial << " tobs=" << tobs[j];
      }
      // With the previous check this brackets the time: w reaches it at point i but not at point i
      // - 1, so i is the first grid point that does, up to the tolerance.
      if (i > 0) {
        EXPECT_LT(warp(xn, yn, tang, g[i - 1]), tobs[j] + tol)
            << "trial " << trial << " tobs=" << tobs[j];
      }
    }
  }
}

}  // namespace
