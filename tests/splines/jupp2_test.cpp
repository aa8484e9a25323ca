// Jupp knot transformation: worked examples, every message, and direct/inverse round trips
// against a straightforward transcription of the transformation.
#include "splines/jupp2.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

// Drives qs::jupp2 through run(), which gathers the output array, the error code and the printed
// text into one Call for the tests to inspect. Expected values come from worked rows, from the
// plain_* functions below, or from feeding the direct result back into the inverse mode. Matrices
// are column-major with one sequence per row, so knot k of sequence s sits at s + k * nseq. The
// output starts out filled with a poison value, which lets a test tell an untouched element from a
// computed one.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Expected in place of an infinite logarithm when a knot ties with one neighbour: positive for a
// tie with the left one, negative for a tie with the right one.
constexpr double kHuge = std::numeric_limits<double>::max();
const std::string kOrderLine = " Knot sequence is not nondecreasing in JUPP\n";
const std::string kModeLine = " Wrong input F in Jupp function\n";

struct Call {
  std::vector<double> yout;
  // Neither 0 nor 1, so a call that leaves ierr unset fails the checks on it.
  int ierr = -7;
  std::string out;
};

// Runs jupp2 on a poison-filled output and captures standard output.
Call run(const std::vector<double>& xin, double lo, double hi, std::string_view mode, int nseq,
         int nknot, double poison = kNaN) {
  Call c;
  // Sized by the input rather than by nseq * nknot, so calls with an empty shape still have
  // elements whose poison can be checked.
  c.yout.assign(xin.size(), poison);
  testing::internal::CaptureStdout();
  qs::jupp2(xin.data(), lo, hi, mode, c.yout.data(), c.ierr, nseq, nknot);
  c.out = testing::internal::GetCapturedStdout();
  return c;
}

void expect_rel(double got, double want, const std::string& what) {
  // Relative above 1 and absolute below it. For want = kHuge the tolerance is about 1.8e296, so
  // the exact comparisons of the tied row are what pin that value.
  EXPECT_NEAR(got, want, 1e-12 * std::max(1.0, std::fabs(want))) << what;
}

TEST(Jupp2Direct, WorkedExamples) {
  struct Case {
    const char* name;
    std::vector<double> knots;
    std::vector<double> want;
    int ierr;
    std::string out;
  };
  // With lo and hi as outer neighbours, a knot c between p and n gives log((n - c) / (c - p)). For
  // (2,3,7) on [0,10] the ratios are (3-2)/(2-0) = 0.5, (7-3)/(3-2) = 4 and (10-7)/(7-3) = 0.75.
  // In (-1,3,7) the two zeros differ in origin: the first knot lies below its left neighbour 0,
  // while the second is a real log((7-3)/(3+1)) = log 1.
  const Case cases[] = {
      {"increasing (2,3,7)", {2, 3, 7}, {std::log(0.5), std::log(4.0), std::log(0.75)}, 0, ""},
      {"tie (2,2,7)", {2, 2, 7}, {-kHuge, kHuge, std::log(0.6)}, 0, ""},
      {"below range (-1,3,7)", {-1, 3, 7}, {0, 0, std::log(0.75)}, 1, kOrderLine},
      {"triple (3,3,3)", {3, 3, 3}, {-kHuge, 0, kHuge}, 0, ""},
      {"knots on both ends (0,5,10)", {0, 5, 10}, {kHuge, 0, -kHuge}, 0, ""},
      {"above range (2,3,11)", {2, 3, 11}, {std::log(0.5), std::log(8.0), 0}, 1, kOrderLine},
      {"decreasing (7,3,2): one line", {7, 3, 2}, {0, 0, 0}, 1, kOrderLine},
  };
  for (const Case& c : cases) {
    const Call r = run(c.knots, 0.0, 10.0, "direct", 1, 3);
    EXPECT_EQ(r.ierr, c.ierr) << c.name;
    EXPECT_EQ(r.out, c.out) << c.name;
    for (int k = 0; k < 3; ++k)
      expect_rel(r.yout[k], c.want[k], std::string(c.name) + " k=" + std::to_string(k));
  }
  // The worked values to the last printed digit.
  const Call r = run({2, 3, 7}, 0.0, 10.0, "direct", 1, 3);
  EXPECT_DOUBLE_EQ(r.yout[0], -0.6931471805599453);
  EXPECT_DOUBLE_EQ(r.yout[1], 1.3862943611198906);
  EXPECT_DOUBLE_EQ(r.yout[2], -0.2876820724517809);
  // The tied row's last ratio is (10-7)/(7-2) = 0.6; its first two knots must be exactly the
  // largest finite doubles, not infinities.
  const Call tie = run({2, 2, 7}, 0.0, 10.0, "direct", 1, 3);
  EXPECT_EQ(tie.yout[0], -1.7976931348623157e308);
  EXPECT_EQ(tie.yout[1], 1.7976931348623157e308);
  EXPECT_DOUBLE_EQ(tie.yout[2], -0.5108256237659907);
}

TEST(Jupp2Direct, OneLinePerFailingRowAndEveryRowTransformed) {
  // Rows (column-major, nseq = 4): good, below lo, good, above hi. Two lines; ierr stays 1
  // although the last checked row is fine.
  const std::vector<double> rows[4] = {{2, 3, 7}, {-1, 3, 7}, {1, 5, 9}, {2, 3, 11}};
  std::vector<double> xin(12);
  for (int s = 0; s < 4; ++s)
    for (int k = 0; k < 3; ++k) xin[s + 4 * k] = rows[s][k];
  const Call all = run(xin, 0.0, 10.0, "direct", 4, 3);
  EXPECT_EQ(all.ierr, 1);
  EXPECT_EQ(all.out, kOrderLine + kOrderLine);
  for (int s = 0; s < 4; ++s) {
    // Running the row alone shows that a failing row neither disturbs its neighbours nor loses its
    // own transform. The exact comparison also catches unwritten elements, since a NaN poison is
    // unequal to itself.
    const Call one = run(rows[s], 0.0, 10.0, "direct", 1, 3);
    for (int k = 0; k < 3; ++k)
      EXPECT_EQ(all.yout[s + 4 * k], one.yout[k]) << "row " << s << " k " << k;
  }
}

TEST(Jupp2Direct, NoKnotsChecksOnlyTheRange) {
  struct Case {
    double lo, hi;
    int nseq;
    std::string out;
    int ierr;
  };
  // Without knots the sequence to check is just lo, hi. Equal ends pass, reversed ends fail once
  // per row, and with no rows there is nothing to report even when the ends are reversed.
  const Case cases[] = {
      {0, 10, 3, "", 0},
      {5, 5, 2, "", 0},
      {10, 0, 3, kOrderLine + kOrderLine + kOrderLine, 1},
      {10, 0, 0, "", 0},
  };
  for (const Case& c : cases) {
    const std::vector<double> none;
    const Call r = run(none, c.lo, c.hi, "direct", c.nseq, 0);
    EXPECT_EQ(r.out, c.out) << "lo=" << c.lo << " hi=" << c.hi << " nseq=" << c.nseq;
    EXPECT_EQ(r.ierr, c.ierr) << "lo=" << c.lo << " hi=" << c.hi << " nseq=" << c.nseq;
  }
  // A negative count means none as well.
  const Call neg = run({}, 10, 0, "direct", 2, -3);
  EXPECT_EQ(neg.out, kOrderLine + kOrderLine);
}

TEST(Jupp2Direct, NoRowsWritesNothing) {
  const Call r = run({1, 2, 3}, 0.0, 10.0, "direct", 0, 3);
  EXPECT_EQ(r.ierr, 0);
  EXPECT_EQ(r.out, "");
  // The NaN poison is still in place, so nothing was written to yout.
  for (double y : r.yout) EXPECT_TRUE(std::isnan(y));
}

TEST(Jupp2Inverse, WorkedExamples) {
  struct Case {
    const char* name;
    double lo, hi;
    std::vector<double> values;
    std::vector<double> want;
  };
  const double e = std::exp(1.0);
  // For the first case the exponentials are 0.5, 4 and 0.75, so the normaliser is 1 + 0.5 + 0.5*4
  // + 0.5*4*0.75 = 5. The first gap is 10/5 = 2, the next ones 2*0.5 = 1 and 1*4 = 4, giving knots
  // 2, 3, 7. The single knot has normaliser 1 + 3 = 4 and gap 8/4 = 2, hence -4 + 2 = -2.
  const Case cases[] = {
      {"back from (ln .5, ln 4, ln .75): normaliser 5",
       0,
       10,
       {-0.6931471805599453, 1.3862943611198906, -0.2876820724517809},
       {2, 3, 7}},
      {"zero row gives equal spacing", 0, 10, {0, 0, 0}, {2.5, 5, 7.5}},
      {"(0, 1) on [1, 2]: normaliser 2 + e", 1, 2, {0, 1}, {1 + 1 / (2 + e), 1 + 2 / (2 + e)}},
      {"single knot", -4, 4, {std::log(3.0)}, {-2}},
  };
  for (const Case& c : cases) {
    const int n = static_cast<int>(c.values.size());
    const Call r = run(c.values, c.lo, c.hi, "inverse", 1, n);
    EXPECT_EQ(r.ierr, 0) << c.name;
    EXPECT_EQ(r.out, "") << c.name;
    for (int k = 0; k < n; ++k)
      expect_rel(r.yout[k], c.want[k], std::string(c.name) + " k=" + std::to_string(k));
  }
  const Call two = run({0, 1}, 1, 2, "inverse", 1, 2);
  EXPECT_DOUBLE_EQ(two.yout[0], 1.2119415576170856);
  EXPECT_DOUBLE_EQ(two.yout[1], 1.4238831152341709);
}

TEST(Jupp2Inverse, EmptyShapesWriteNothing) {
  struct Case {
    int nseq, nknot;
  };
  for (const Case c : {Case{0, 3}, Case{2, 0}, Case{0, 0}, Case{-1, 2}, Case{2, -1}}) {
    // Six values are passed whatever the shape, so a stray write in the output would show. ierr
    // must still be set to 0 although there is no work.
    const Call r = run({1, 2, 3, 4, 5, 6}, 0, 10, "inverse", c.nseq, c.nknot);
    EXPECT_EQ(r.ierr, 0) << "nseq=" << c.nseq << " nknot=" << c.nknot;
    EXPECT_EQ(r.out, "");
    for (double y : r.yout) EXPECT_TRUE(std::isnan(y)) << "nseq=" << c.nseq << " nknot=" << c.nknot;
  }
}

TEST(Jupp2Inverse, NonFiniteValuesPropagateSilently) {
  // exp(1000) overflows: the normaliser is infinite, the first gap 0, the next gap 0 * inf.
  const Call big = run({1000, 0}, 0, 10, "inverse", 1, 2);
  EXPECT_EQ(big.ierr, 0);
  EXPECT_EQ(big.out, "");
  // The first knot is lo plus a zero gap and so may stay finite; the second one carries the NaN.
  EXPECT_FALSE(std::isfinite(big.yout[1]));
  // Tied knots do not come back: +DBL_MAX maps to +inf, -DBL_MAX to 0.
  const Call tie = run({-kHuge, kHuge, std::log(0.6)}, 0, 10, "inverse", 1, 3);
  EXPECT_EQ(tie.ierr, 0);
  // Following the recurrence in plain_inverse, the normaliser goes 1.6, then infinity, then
  // infinity * 0 = NaN, which spreads to the knots.
  EXPECT_FALSE(std::isfinite(tie.yout[2]));
}

TEST(Jupp2Mode, BlankPaddedCaseSensitiveComparison) {
  struct Case {
    std::string mode;
    enum { direct, inverse, neither } selects;
  };
  // Trailing blanks are the one tolerated difference. A leading blank, a tab, another case, an
  // abbreviation or extra text selects neither mode. The last entry gives its length explicitly so
  // that the embedded NUL stays part of the string.
  const Case cases[] = {
      {"direct", Case::direct},     {"direct   ", Case::direct},
      {"inverse", Case::inverse},   {"inverse   ", Case::inverse},
      {"Inverse", Case::neither},   {" inverse", Case::neither},
      {"inv", Case::neither},       {"dir", Case::neither},
      {"", Case::neither},          {"DIRECT", Case::neither},
      {"directx", Case::neither},   {"inverse x", Case::neither},
      {"inverse\t", Case::neither}, {std::string("direct\0", 7), Case::neither},
  };
  const std::vector<double> xin = {2, 3, 7};
  for (const Case& c : cases) {
    // The same input serves both modes, so the first output value tells which one ran. The poison
    // is 42 because the untouched case is checked with ==, which NaN would fail.
    const Call r = run(xin, 0, 10, c.mode, 1, 3, 42.0);
    const std::string name = "mode=\"" + c.mode + "\"";
    switch (c.selects) {
      case Case::direct:
        EXPECT_EQ(r.ierr, 0) << name;
        EXPECT_EQ(r.out, "") << name;
        EXPECT_DOUBLE_EQ(r.yout[0], std::log(0.5)) << name;
        break;
      case Case::inverse:
        EXPECT_EQ(r.ierr, 0) << name;
        EXPECT_EQ(r.out, "") << name;
        // Inverting (2,3,7) uses the partial sums of the exponents, 2, 2+3 = 5 and 5+7 = 12, in
        // the normaliser; the first knot is the range 10 divided by it.
        expect_rel(r.yout[0], 10.0 / (1 + std::exp(2.0) + std::exp(5.0) + std::exp(12.0)), name);
        break;
      case Case::neither:
        EXPECT_EQ(r.ierr, 1) << name;
        EXPECT_EQ(r.out, kModeLine) << name;
        for (double y : r.yout) EXPECT_EQ(y, 42.0) << name;
        break;
    }
  }
}

// Straightforward transcriptions: the inverse with its gap matrix and partial sums formed anew
// for every knot, and the direct mode knot by knot.
std::vector<double> plain_inverse(const std::vector<double>& x, double lo, double hi, int nseq,
                                  int nknot) {
  std::vector<double> y(x.size()), d(x.size(), 0.0), z(nseq, 1.0);
  for (int k = 0; k < nknot; ++k)
    for (int s = 0; s < nseq; ++s) y[s + k * nseq] = std::exp(x[s + k * nseq]);
  // Horner's scheme from the last knot to the first builds 1 + y0 + y0*y1 + ... without forming
  // the products. With y = (0.5, 4, 0.75), z runs 1.75, 8, 5.
  for (int i = 1; i <= nknot; ++i)
    for (int s = 0; s < nseq; ++s) z[s] = z[s] * y[s + (nknot - i) * nseq] + 1;
  const double w = hi - lo;
  // z is the whole range measured in first gaps, so w / z is the first gap; each later gap is the
  // previous one times its exponential. The gap before hi is not stored.
  for (int s = 0; s < nseq; ++s) d[s] = w / z[s];
  for (int k = 1; k < nknot; ++k)
    for (int s = 0; s < nseq; ++s) d[s + k * nseq] = y[s + (k - 1) * nseq] * d[s + (k - 1) * nseq];
  for (int k = 0; k < nknot; ++k)
    for (int s = 0; s < nseq; ++s) {
      double sum = 0;
      for (int j = 0; j <= k; ++j) sum += d[s + j * nseq];
      // The random test compares with == and so depends on rounding: summing the gaps first and
      // adding lo last must stay in this order, or last bits may change.
      y[s + k * nseq] = lo + sum;
    }
  return y;
}

// Takes a knot c with its left and right neighbours p and n. Knots tied on both sides and knots
// out of order fall through to 0, as the middle one of (3,3,3) does.
double plain_direct_one(double p, double c, double n) {
  if (c < n && p < c) return std::log((n - c) / (c - p));
  if (c < n && p == c) return kHuge;
  if (c == n && p < c) return -kHuge;
  return 0;
}

TEST(Jupp2Property, InverseMatchesPlainTranscriptionOnRandomRows) {
  std::mt19937_64 rng(20240611);
  // The seed fixes the engine's sequence, but the standard leaves the distributions' algorithms to
  // the library, so another standard library may draw different rows.
  std::normal_distribution<double> normal(0.0, 2.0);
  std::uniform_int_distribution<int> count(1, 12);
  for (int trial = 0; trial < 200; ++trial) {
    const int nseq = count(rng), nknot = count(rng);
    const double lo = normal(rng), hi = lo + 0.5 + std::fabs(normal(rng));
    std::vector<double> x(static_cast<size_t>(nseq) * nknot);
    for (double& v : x) v = normal(rng);
    const Call r = run(x, lo, hi, "inverse", nseq, nknot);
    const std::vector<double> want = plain_inverse(x, lo, hi, nseq, nknot);
    for (int s = 0; s < nseq; ++s) {
      double prev = lo;
      for (int k = 0; k < nknot; ++k) {
        const double y = r.yout[s + k * nseq];
        EXPECT_EQ(y, want[s + k * nseq]) << "trial " << trial << " s=" << s << " k=" << k;
        // Exponentials are positive, so the gaps are too: knots must strictly increase from lo,
        // and the unstored last gap keeps them below hi.
        EXPECT_GT(y, prev) << "trial " << trial << " s=" << s << " k=" << k;
        prev = y;
      }
      EXPECT_LT(prev, hi) << "trial " << trial << " s=" << s;
    }
  }
}

TEST(Jupp2Property, InverseOfDirectReturnsTheKnots) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::uniform_int_distribution<int> count(1, 10);
  for (int trial = 0; trial < 300; ++trial) {
    const int nseq = count(rng), nknot = count(rng);
    const double lo = -5 + 10 * unit(rng), hi = lo + 0.1 + 20 * unit(rng);
    // Strictly increasing knots inside (lo, hi): normalised cumulative gaps.
    std::vector<double> knots(static_cast<size_t>(nseq) * nknot);
    for (int s = 0; s < nseq; ++s) {
      std::vector<double> gaps(nknot + 1);
      double total = 0;
      // Gaps of at least 0.05 rule out ties, which the inverse mode cannot restore. There is one
      // gap more than there are knots, so acc / total stays below 1 and the last knot below hi.
      for (double& g : gaps) total += (g = 0.05 + unit(rng));
      double acc = 0;
      for (int k = 0; k < nknot; ++k) {
        acc += gaps[k];
        knots[s + k * nseq] = lo + (hi - lo) * (acc / total);
      }
    }
    const Call direct = run(knots, lo, hi, "direct", nseq, nknot);
    // Stops the test here on failure, as the round trip is meaningful just for accepted knots.
    ASSERT_EQ(direct.ierr, 0) << "trial " << trial;
    for (int s = 0; s < nseq; ++s)
      for (int k = 0; k < nknot; ++k) {
        // The outer knots take lo and hi as their missing neighbours.
        const double p = k == 0 ? lo : knots[s + (k - 1) * nseq];
        const double n = k == nknot - 1 ? hi : knots[s + (k + 1) * nseq];
        EXPECT_EQ(direct.yout[s + k * nseq], plain_direct_one(p, knots[s + k * nseq], n))
            << "trial " << trial << " s=" << s << " k=" << k;
      }
    const Call back = run(direct.yout, lo, hi, "inverse", nseq, nknot);
    for (int s = 0; s < nseq; ++s) {
      double prev = lo;
      for (int k = 0; k < nknot; ++k) {
        const double y = back.yout[s + k * nseq];
        // The knots are rebuilt as lo plus a sum of gaps, so rounding scales with both the width
        // of the range and the size of lo.
        EXPECT_NEAR(y, knots[s + k * nseq], 1e-12 * (hi - lo) + 1e-12 * std::fabs(lo))
            << "trial " << trial << " s=" << s << " k=" << k;
        EXPECT_GT(y, prev);
        prev = y;
      }
      EXPECT_LT(prev, hi);
    }
  }
}

}  // namespace
