// The banded tabulation against hwarp_tabulate over every node, bit for bit: random knot
// sequences of every size, grid points exactly on nodes (bands of one or three nodes), tied and
// nearly tied knots, signed zeros, huge ordinates, and node values or tangents that are not
// finite (the banded path must then give the full sums, whose zero terms turn into NaN).
#include "warping/tabulation_bands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "warping/basis.h"
#include "warping/fctangents.h"
#include "warping/hwarpinv2.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr int kGrid = qs::kWarpGrid;

struct Tabulation {
  std::vector<double> hval, hslope;
  qs::TabulationBands bands;
  int K = 0;
};

// The basis of the mean knots on the grid of [lo, hi] and its bands.
Tabulation tabulation(const std::vector<double>& mean, double lo, double hi) {
  Tabulation t;
  t.K = static_cast<int>(mean.size()) + 2;
  std::vector<double> grid(kGrid);
  qs::hwarp_grid(lo, hi, grid.data());
  t.hval.assign(std::size_t(t.K) * kGrid, kNaN);
  t.hslope.assign(std::size_t(t.K) * kGrid, kNaN);
  qs::basis(grid.data(), mean.data(), lo, hi, t.hval.data(), t.hslope.data(), kGrid,
            static_cast<int>(mean.size()));
  qs::hwarp_bands(t.hval.data(), t.hslope.data(), t.K, t.bands);
  return t;
}

// Both tabulations of (yn, tang), bitwise equal, the bands covering the grid in order.
void expect_same_rows(const Tabulation& t, const std::vector<double>& yn,
                      const std::vector<double>& tang, const std::string& label) {
  std::vector<double> want(kGrid, kNaN), got(kGrid, -kNaN);
  qs::hwarp_tabulate(t.hval.data(), t.hslope.data(), yn.data(), tang.data(), t.K, want.data());
  qs::hwarp_tabulate_banded(t.bands, t.hval.data(), t.hslope.data(), yn.data(), tang.data(),
                            got.data());
  for (int i = 0; i < kGrid; ++i) {
    std::uint64_t a, b;
    std::memcpy(&a, &want[std::size_t(i)], sizeof a);
    std::memcpy(&b, &got[std::size_t(i)], sizeof b);
    ASSERT_EQ(a, b) << label << " point " << i << ": " << got[std::size_t(i)] << " vs "
                    << want[std::size_t(i)];
  }
  int next = 0;
  for (const qs::TabulationBands::Segment& s : t.bands.segments) {
    ASSERT_EQ(s.first_point, next) << label;
    ASSERT_GT(s.npoints, 0) << label;
    ASSERT_GE(s.first_node, 0) << label;
    ASSERT_LE(s.first_node + s.nnodes, t.K) << label;
    next += s.npoints;
  }
  ASSERT_EQ(next, kGrid) << label;
}

// yn = (lo, knots, hi) and its Fritsch-Carlson tangents.
void ordinates(const std::vector<double>& mean, const std::vector<double>& ind, double lo,
               double hi, std::vector<double>& yn, std::vector<double>& tang) {
  yn.assign(1, lo);
  yn.insert(yn.end(), ind.begin(), ind.end());
  yn.push_back(hi);
  tang.assign(yn.size(), 0.0);
  qs::fctangents(mean.data(), yn.data(), lo, hi, tang.data(), static_cast<int>(mean.size()));
}

std::vector<double> sorted_knots(int n, double lo, double hi, std::mt19937_64& rng) {
  std::uniform_real_distribution<double> u(lo, hi);
  std::vector<double> k(static_cast<std::size_t>(n));
  for (double& v : k) v = u(rng);
  std::sort(k.begin(), k.end());
  return k;
}

TEST(TabulationBands, RandomKnotSequencesGiveTheFullSumsBits) {
  std::mt19937_64 rng(2024);
  for (int nknot = 0; nknot <= 8; ++nknot)
    for (int rep = 0; rep < 20; ++rep) {
      const double lo = rep % 3 == 0 ? 0.0 : -1.3, hi = rep % 3 == 0 ? 10.0 : 2.75;
      const std::vector<double> mean = sorted_knots(nknot, lo, hi, rng);
      const Tabulation t = tabulation(mean, lo, hi);
      std::vector<double> yn, tang;
      ordinates(mean, sorted_knots(nknot, lo, hi, rng), lo, hi, yn, tang);
      expect_same_rows(t, yn, tang,
                       "nknot " + std::to_string(nknot) + " rep " + std::to_string(rep));
    }
}

// Mean knots on grid points (a node value of 1 beside neighbours that round to 0 or not),
// tied mean knots (zero-width intervals), knots a few ulps apart, and a range from -0.
TEST(TabulationBands, NodesOnGridPointsAndTiedKnots) {
  const double lo = 0.0, hi = 10.0;
  std::vector<double> grid(kGrid);
  qs::hwarp_grid(lo, hi, grid.data());
  const double g = grid[137];
  const std::vector<std::vector<double>> means = {
      {grid[1], grid[250], grid[498]},
      {grid[100], grid[101], grid[102]},
      {g, g, grid[300]},
      {g, std::nextafter(g, kInf), std::nextafter(std::nextafter(g, kInf), kInf)},
      {grid[499]},
      {1e-300, 5.0},
  };
  std::mt19937_64 rng(7);
  for (std::size_t c = 0; c < means.size(); ++c) {
    const Tabulation t = tabulation(means[c], lo, hi);
    std::vector<double> yn, tang;
    for (int rep = 0; rep < 5; ++rep) {
      ordinates(means[c], sorted_knots(int(means[c].size()), lo, hi, rng), lo, hi, yn, tang);
      expect_same_rows(t, yn, tang, "means " + std::to_string(c) + " rep " + std::to_string(rep));
    }
  }
  const std::vector<double> mean = {-0.0, 0.5};
  const Tabulation t = tabulation(mean, -0.0, 1.0);
  std::vector<double> yn, tang;
  ordinates(mean, {-0.0, 0.25}, -0.0, 1.0, yn, tang);
  expect_same_rows(t, yn, tang, "signed zeros");
}

// Ordinates and tangents set by hand: signed zeros, huge values whose products overflow, and
// values that are not finite (a zero basis value times them is NaN in the full sum).
TEST(TabulationBands, HandSetOrdinatesIncludingNonFinite) {
  const std::vector<double> mean = {1.5, 4.0, 7.25};
  const Tabulation t = tabulation(mean, 0.0, 10.0);
  const double huge = std::numeric_limits<double>::max();
  struct Case {
    const char* name;
    std::vector<double> yn, tang;
  };
  const Case cases[] = {
      {"signed_zeros", {-0.0, -0.0, 0.0, -0.0, -0.0}, {-0.0, 0.0, -0.0, -0.0, 0.0}},
      {"negative", {-1.0, -2.0, -3.0, -4.0, -5.0}, {-0.5, 0.25, -0.125, 1.0, -2.0}},
      {"huge", {huge, -huge, huge, huge, -huge}, {huge, huge, -huge, 0.0, huge}},
      {"tiny", {4.9e-324, -4.9e-324, 1e-310, 0.0, 2e-308}, {4.9e-324, 0.0, -1e-320, 1e-300, 0.0}},
      {"nan_ordinate", {0.0, kNaN, 4.0, 7.25, 10.0}, {1.0, 1.0, 1.0, 1.0, 1.0}},
      {"inf_tangent", {0.0, 1.5, 4.0, 7.25, 10.0}, {1.0, 1.0, kInf, 1.0, 1.0}},
      {"minus_inf_ordinate", {-kInf, 1.5, 4.0, 7.25, 10.0}, {1.0, 1.0, 1.0, 1.0, 1.0}},
      {"nan_last_tangent", {0.0, 1.5, 4.0, 7.25, 10.0}, {1.0, 1.0, 1.0, 1.0, kNaN}},
  };
  for (const Case& c : cases) expect_same_rows(t, c.yn, c.tang, c.name);
}

// A basis that the range check left at zero (no nonzero value anywhere): every point's band is
// empty and the sums are +0.
TEST(TabulationBands, AllZeroBasisGivesPositiveZeros) {
  Tabulation t;
  t.K = 4;
  t.hval.assign(std::size_t(t.K) * kGrid, 0.0);
  t.hslope.assign(std::size_t(t.K) * kGrid, -0.0);
  qs::hwarp_bands(t.hval.data(), t.hslope.data(), t.K, t.bands);
  ASSERT_EQ(t.bands.segments.size(), 1u);
  EXPECT_EQ(t.bands.segments[0].nnodes, 0);
  expect_same_rows(t, {-0.0, 1.0, 2.0, -0.0}, {-0.0, -1.0, 3.0, 0.0}, "zero basis");
  expect_same_rows(t, {-0.0, kNaN, 2.0, -0.0}, {-0.0, -1.0, 3.0, 0.0}, "zero basis, NaN");
}

}  // namespace
