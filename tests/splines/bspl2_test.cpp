// Clamped B-spline basis: the worked cubic rows, derivative rows and their console lines,
// Marsden's identity (exact polynomial reproduction by all derivative orders) and a
// differential test against the Cox-de Boor recursion on seeded random breakpoints.
#include "splines/bspl2.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Call {
  std::vector<double> bmat;  // npts x ncol, column-major
  std::string out;
  int npts = 0, ncol = 0;
  // Zero-based: with npts = 5, at(1, 2) reads element 1 + 2 * 5 = 11.
  double at(int i, int j) const { return bmat[i + static_cast<size_t>(j) * npts]; }
};

// Runs one evaluation and keeps the matrix together with what was printed.
Call run(const std::vector<double>& x, int kord, const std::vector<double>& brks, int nder) {
  Call c;
  c.npts = static_cast<int>(x.size());
  // Four breakpoints with order 4 give 4 + 4 - 2 = 6 basis functions.
  c.ncol = static_cast<int>(brks.size()) + kord - 2;
  // Filled with NaN so that an entry the call fails to write breaks the comparisons. The max keeps
  // a negative column count from turning into a huge size.
  c.bmat.assign(static_cast<size_t>(c.npts) * std::max(c.ncol, 0), kNaN);
  // Only one capture of standard output can be open at a time, so it is closed again right after
  // the call.
  testing::internal::CaptureStdout();
  qs::bspl2(x.data(), kord, brks.data(), nder, c.bmat.data(), c.npts,
            static_cast<int>(brks.size()));
  c.out = testing::internal::GetCapturedStdout();
  return c;
}

TEST(Bspl2, CubicRowsOnZeroToThree) {
  struct Case {
    double v;
    int nder;
    std::vector<double> want;
  };
  // Each value row adds up to 1 and each derivative row to 0. At 3.5, beyond the last breakpoint,
  // the last polynomial piece is continued: the entries leave the range 0 to 1, yet (-2 + 47 - 273
  // + 324) / 96 is still 1.
  const Case cases[] = {
      {0.0, 0, {1, 0, 0, 0, 0, 0}},
      {0.5, 0, {1.0 / 8, 19.0 / 32, 25.0 / 96, 1.0 / 48, 0, 0}},
      {1.0, 0, {0, 1.0 / 4, 7.0 / 12, 1.0 / 6, 0, 0}},
      {3.0, 0, {0, 0, 0, 0, 0, 1}},
      {3.5, 0, {0, 0, -1.0 / 48, 47.0 / 96, -91.0 / 32, 27.0 / 8}},
      {0.5, 1, {-3.0 / 4, -3.0 / 16, 13.0 / 16, 1.0 / 8, 0, 0}},
      {0.5, 2, {3, -15.0 / 4, 1.0 / 4, 1.0 / 2, 0, 0}},
  };
  const std::vector<double> brks = {0, 1, 2, 3};
  for (const Case& c : cases) {
    const Call r = run({c.v}, 4, brks, c.nder);
    ASSERT_EQ(r.ncol, 6);
    for (int j = 0; j < 6; ++j)
      EXPECT_NEAR(r.at(0, j), c.want[j], 4e-15)
          << "v=" << c.v << " nder=" << c.nder << " column " << j + 1;
  }
  // All points in one call give the same rows, at the right places of the matrix.
  const Call all = run({0.0, 0.5, 1.0, 3.0, 3.5}, 4, brks, 0);
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 6; ++j)
      EXPECT_NEAR(all.at(i, j), cases[i].want[j], 4e-15) << "row " << i + 1 << " column " << j + 1;
}

TEST(Bspl2, ConsoleLineAtEveryLevel) {
  struct Case {
    int kord, nder, npts;
    const char* out;
  };
  // One line per derivative level, from nder down to 0: nder = 2 prints 2, 1 and 0. The number of
  // points has no influence, even when it is 0.
  const Case cases[] = {
      {4, 0, 3, "0\n"}, {4, 1, 3, "1\n0\n"},    {4, 2, 3, "2\n1\n0\n"}, {4, 3, 3, "3\n2\n1\n0\n"},
      {4, 0, 0, "0\n"}, {4, 2, 0, "2\n1\n0\n"}, {1, 0, 2, "0\n"},
  };
  for (const Case& c : cases) {
    const std::vector<double> x(c.npts, 0.5);
    const Call r = run(x, c.kord, {0, 1, 2, 3}, c.nder);
    EXPECT_EQ(r.out, c.out) << "kord=" << c.kord << " nder=" << c.nder << " npts=" << c.npts;
  }
}

TEST(Bspl2, OrderOnePicksTheInterval) {
  // Breakpoints (0, 1, 2.5, 4): a point on an interior knot belongs to the interval it starts;
  // the right end and points beyond it take the last interval.
  struct Case {
    double v;
    int column;  // one-based
  };
  const Case cases[] = {{0, 1}, {0.3, 1}, {1, 2}, {2.49, 2}, {2.5, 3}, {4, 3}, {7, 3}};
  for (const Case& c : cases) {
    const Call r = run({c.v}, 1, {0, 1, 2.5, 4}, 0);
    for (int j = 0; j < 3; ++j)
      EXPECT_EQ(r.at(0, j), j + 1 == c.column ? 1.0 : 0.0) << "v=" << c.v << " column " << j + 1;
  }
}

// Marsden's identity: x^m = sum_j c(j, m) B_j(x) with c(j, m) the elementary symmetric function
// e_m of the kord - 1 inner knots tt(j+1..j+kord-1) divided by binom(kord - 1, m).
std::vector<double> marsden(const std::vector<double>& brks, int kord, int m) {
  const int nbrk = static_cast<int>(brks.size());
  std::vector<double> tt(qs::bspl2_knot_count(kord, nbrk));
  qs::bspl2_extended_knots(brks.data(), nbrk, kord, tt.data());
  const int ncol = nbrk + kord - 2;
  std::vector<double> c(ncol);
  double binom = 1;
  // Built up factor by factor, with a whole number after each step: kord = 4 and m = 2 give 3 / 1
  // = 3, then 3 * 2 / 2 = 3.
  for (int i = 0; i < m; ++i) binom = binom * (kord - 1 - i) / (i + 1);
  for (int j = 0; j < ncol; ++j) {
    std::vector<double> e(m + 1, 0.0);
    e[0] = 1;
    // Adds one inner knot per pass. p runs downwards so that e[p - 1] does not yet contain the
    // current knot; upwards, a knot would be multiplied with itself. Knots 2 and 3 with m = 2 take
    // e from (1, 0, 0) to (1, 2, 0) and then (1, 5, 6).
    for (int q = 1; q < kord; ++q)
      for (int p = m; p >= 1; --p) e[p] += e[p - 1] * tt[j + q];
    c[j] = e[m] / binom;
  }
  return c;
}

std::vector<double> random_breakpoints(std::mt19937_64& rng, int nbrk, double lo, double hi) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<double> gaps(nbrk - 1);
  double total = 0;
  for (double& g : gaps) total += (g = 0.3 + unit(rng));
  std::vector<double> b(nbrk);
  b[0] = lo;
  double acc = 0;
  for (int i = 1; i < nbrk - 1; ++i) b[i] = lo + (hi - lo) * ((acc += gaps[i - 1]) / total);
  // Set directly, as the scaled running sum could miss hi by a rounding error.
  b[nbrk - 1] = hi;
  return b;
}

TEST(Bspl2Property, MarsdenIdentityForEveryDerivativeOrder) {
  std::mt19937_64 rng(42);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int kord = 1; kord <= 6; ++kord) {
    for (int nbrk : {2, 3, 5, 9}) {
      const std::vector<double> brks = random_breakpoints(rng, nbrk, -1.0, 2.0);
      // Points inside, on every breakpoint, and a little outside on both sides.
      std::vector<double> x = brks;
      for (int i = 0; i < 20; ++i) x.push_back(-1.0 + 3.0 * unit(rng));
      x.push_back(-1.3);
      x.push_back(2.2);
      for (int nder = 0; nder < kord; ++nder) {
        const Call r = run(x, kord, brks, nder);
        // Order kord reproduces powers up to kord - 1, and powers below nder have a zero
        // derivative, so m stays between the two.
        for (int m = nder; m < kord; ++m) {
          const std::vector<double> c = marsden(brks, kord, m);
          double factor = 1;
          // The factor that nder derivatives bring down from x^m: m = 3 and nder = 2 give 3 * 2 =
          // 6, hence 6x.
          for (int q = 0; q < nder; ++q) factor *= m - q;
          for (int i = 0; i < r.npts; ++i) {
            double sum = 0, scale = 0;
            for (int j = 0; j < r.ncol; ++j) {
              sum += c[j] * r.at(i, j);
              scale += std::fabs(c[j] * r.at(i, j));
            }
            const double want = factor * std::pow(x[i], m - nder);
            // The tolerance grows with the sum of absolute terms, since large terms of opposite
            // sign may cancel; the 1 keeps it positive when all terms vanish.
            EXPECT_NEAR(sum, want, 1e-13 * (scale + 1))
                << "kord=" << kord << " nbrk=" << nbrk << " nder=" << nder << " m=" << m
                << " x=" << x[i];
          }
        }
      }
    }
  }
}

// Cox-de Boor: B(j,1) = [tt(j) <= x < tt(j+1)], then the two-term recursion with 0/0 = 0.
double cox_de_boor(const std::vector<double>& tt, int j, int k, double x) {
  if (k == 1) return tt[j] <= x && x < tt[j + 1] ? 1.0 : 0.0;
  double v = 0;
  // Repeated end knots make these widths zero; skipping the term then is the 0/0 = 0 rule.
  const double dl = tt[j + k - 1] - tt[j], dr = tt[j + k] - tt[j + 1];
  if (dl > 0) v += (x - tt[j]) / dl * cox_de_boor(tt, j, k - 1, x);
  if (dr > 0) v += (tt[j + k] - x) / dr * cox_de_boor(tt, j + 1, k - 1, x);
  return v;
}

TEST(Bspl2Property, RowsAgreeWithCoxDeBoorSumToOneAndAreBanded) {
  std::mt19937_64 rng(1234);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int kord = 1; kord <= 6; ++kord) {
    for (int nbrk : {2, 3, 4, 7, 12}) {
      const std::vector<double> brks = random_breakpoints(rng, nbrk, 0.5, 4.0);
      // The right end is left out because the half-open intervals of cox_de_boor make every
      // function zero there.
      std::vector<double> x(brks.begin(), brks.end() - 1);  // left ends of the intervals
      for (int i = 0; i < 30; ++i) x.push_back(0.5 + 3.5 * unit(rng));
      const Call r = run(x, kord, brks, 0);
      std::vector<double> tt(qs::bspl2_knot_count(kord, nbrk));
      qs::bspl2_extended_knots(brks.data(), nbrk, kord, tt.data());
      for (int i = 0; i < r.npts; ++i) {
        double sum = 0;
        int first = -1, last = -1;
        for (int j = 0; j < r.ncol; ++j) {
          const double b = r.at(i, j);
          EXPECT_NEAR(b, cox_de_boor(tt, j, kord, x[i]), 1e-14)
              << "kord=" << kord << " nbrk=" << nbrk << " x=" << x[i] << " column " << j + 1;
          EXPECT_GE(b, 0.0) << "kord=" << kord << " x=" << x[i];
          sum += b;
          if (b != 0) {
            if (first < 0) first = j;
            last = j;
          }
        }
        EXPECT_NEAR(sum, 1.0, kord * 4e-16) << "kord=" << kord << " nbrk=" << nbrk << " x=" << x[i];
        // At most kord neighbouring columns may be nonzero: for order 4, columns 2 to 5 give 5 - 2
        // = 3. An all-zero row would pass here with -1 and -1, but fails the sum above.
        EXPECT_LT(last - first, kord) << "kord=" << kord << " nbrk=" << nbrk << " x=" << x[i];
      }
    }
  }
}

TEST(Bspl2, LeftOfTheRangeExtrapolatesTheFirstPiece) {
  std::mt19937_64 rng(99);
  for (int kord = 1; kord <= 5; ++kord) {
    const std::vector<double> brks = random_breakpoints(rng, 5, 0.0, 3.0);
    const std::vector<double> x = {-0.7, -0.01};
    const Call r = run(x, kord, brks, 0);
    for (int i = 0; i < 2; ++i) {
      // Only the first kord functions live on the first interval, so continuing its piece to the
      // left must leave the other columns exactly zero.
      for (int j = kord; j < r.ncol; ++j)
        EXPECT_EQ(r.at(i, j), 0.0) << "kord=" << kord << " x=" << x[i];
      // The identity for each power shows that the continued piece is still the same polynomial,
      // not a clamped value.
      for (int m = 0; m < kord; ++m) {
        const std::vector<double> c = marsden(brks, kord, m);
        double sum = 0;
        for (int j = 0; j < r.ncol; ++j) sum += c[j] * r.at(i, j);
        EXPECT_NEAR(sum, std::pow(x[i], m), 1e-12)
            << "kord=" << kord << " m=" << m << " x=" << x[i];
      }
    }
  }
}

TEST(Bspl2, NanPointFillsTheLastIntervalColumnsWithNan) {
  // Order 1 does no arithmetic with the point: the NaN lands in the last interval as a 1.
  const Call one = run({kNaN}, 1, {0, 1, 2, 3}, 0);
  EXPECT_EQ(one.bmat, (std::vector<double>{0, 0, 1}));
  for (int kord = 2; kord <= 4; ++kord) {
    const Call r = run({kNaN, 1.5}, kord, {0, 1, 2, 3}, 0);
    for (int j = 0; j < r.ncol; ++j) {
      // The last interval carries the last kord columns: kord = 2 has 4 columns, and the NaN fills
      // the third and fourth.
      if (j >= r.ncol - kord) {
        EXPECT_TRUE(std::isnan(r.at(0, j))) << "kord=" << kord << " column " << j + 1;
      } else {
        EXPECT_EQ(r.at(0, j), 0.0) << "kord=" << kord << " column " << j + 1;
      }
      // The ordinary point next to it must not be affected by the NaN.
      EXPECT_FALSE(std::isnan(r.at(1, j))) << "kord=" << kord << " column " << j + 1;
    }
  }
}

TEST(Bspl2, RowMatchesTheQuietPieces) {
  // bspl2_row returns the zero-based first column and the kord values of the full row.
  const std::vector<double> brks = {0, 0.4, 1.1, 2, 3};
  // Five breakpoints plus three extra copies of each end give 11 knots, as the expected vector
  // below spells out.
  const int kord = 4, l = qs::bspl2_knot_count(kord, 5);
  std::vector<double> tt(l);
  qs::bspl2_extended_knots(brks.data(), 5, kord, tt.data());
  EXPECT_EQ(tt, (std::vector<double>{0, 0, 0, 0, 0.4, 1.1, 2, 3, 3, 3, 3}));
  for (double v : {0.0, 0.2, 0.4, 1.5, 2.0, 2.99, 3.0, 3.4}) {
    const Call r = run({v}, kord, brks, 0);
    double b[4], work[6];
    const int first = qs::bspl2_row(v, kord, tt.data(), l, b, work);
    ASSERT_GE(first, 0);
    ASSERT_LE(first + kord, r.ncol);
    for (int j = 0; j < r.ncol; ++j) {
      // b holds only the kord values of the band, so every column outside it is expected to be
      // zero. Equality is exact, as both routes have to give the same numbers.
      const double want = j >= first && j < first + kord ? b[j - first] : 0.0;
      EXPECT_EQ(r.at(0, j), want) << "v=" << v << " column " << j + 1;
    }
  }
}

TEST(Bspl2, OutsideTheLimitsWritesZerosOnly) {
  // nder >= kord is outside what callers pass: the matrix is cleared, nothing else happens.
  const Call r = run({0.5, 1.5}, 2, {0, 1, 2}, 2);
  // A single line, whereas nder = 2 within the limits prints three. Since run fills the matrix
  // with NaN first, the zeros below must have been written by the call.
  EXPECT_EQ(r.out, "2\n");
  for (double b : r.bmat) EXPECT_EQ(b, 0.0);
}

}  // namespace
