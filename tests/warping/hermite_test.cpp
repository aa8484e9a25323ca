// Cubic Hermite basis functions h00 and h10: the table of values, the edges of [0, 1], and the
// closed forms on a dense set of coordinates.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "warping/h00.h"
#include "warping/h10.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(Hermite, TableAndEdges) {
  struct Case {
    double u, h00, h10;
  };
  const Case cases[] = {
      {0.0, 1, 0},        {0.25, 0.84375, 0.140625},
      {0.5, 0.5, 0.125},  {1.0, 0, 0},
      {-0.0, 1, 0},       {1.0 + 0x1p-52, 0, 0},
      {-0x1p-1074, 0, 0}, {-3.0, 0, 0},
      {2.0, 0, 0},        {kNaN, 0, 0},
      {kInf, 0, 0},       {-kInf, 0, 0},
  };
  std::vector<double> u;
  for (const Case& c : cases) u.push_back(c.u);
  const int n = static_cast<int>(u.size());
  std::vector<double> r00(n, kNaN), r10(n, kNaN);
  qs::h00(u.data(), n, r00.data());
  qs::h10(u.data(), n, r10.data());
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(r00[i], cases[i].h00) << "h00 u=" << cases[i].u;
    EXPECT_EQ(r10[i], cases[i].h10) << "h10 u=" << cases[i].u;
  }
}

TEST(Hermite, ClosedFormsAndSymmetryOnTheUnitInterval) {
  // h00(s) + h00(1 - s) = 1 and the polynomial forms 2s^3 - 3s^2 + 1 and s^3 - 2s^2 + s.
  const int n = 1001;
  std::vector<double> s(n), r(n), h0(n, kNaN), h0r(n, kNaN), h1(n, kNaN);
  for (int i = 0; i < n; ++i) {
    s[i] = i / 1000.0;
    r[i] = 1.0 - s[i];
  }
  qs::h00(s.data(), n, h0.data());
  qs::h00(r.data(), n, h0r.data());
  qs::h10(s.data(), n, h1.data());
  for (int i = 0; i < n; ++i) {
    const double x = s[i];
    EXPECT_NEAR(h0[i], 2 * x * x * x - 3 * x * x + 1, 1e-15) << "u=" << x;
    EXPECT_NEAR(h1[i], x * x * x - 2 * x * x + x, 1e-15) << "u=" << x;
    EXPECT_NEAR(h0[i] + h0r[i], 1.0, 2e-16) << "u=" << x;
  }
}

TEST(Hermite, NoCoordinatesWritesNothing) {
  double u = 0.5, r = kNaN;
  qs::h00(&u, 0, &r);
  EXPECT_TRUE(std::isnan(r));
  qs::h10(&u, 0, &r);
  EXPECT_TRUE(std::isnan(r));
}

}  // namespace
