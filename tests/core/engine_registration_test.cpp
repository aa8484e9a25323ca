// The registration search of the engine picks exactly the grid index of the masked-minimum
// rule, and the tabulated rows are those of the basis routine.

#include <gtest/gtest.h>

#include <ostream>
#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/grid_rows.h"
#include "core/pair_tables.h"
#include "splines/bspl2.h"
#include "splines/jupp2.h"
#include "warping/basis.h"
#include "warping/hwarpinv2.h"

namespace qs::test {
namespace {

struct WarpCase {
  const char* name;
  int nth;
  double scale;       // spread of the Jupp parameters of the node pairs
  double tie_value;   // subject nodes 0 and 3 get gap ratios exp(tie), exp(-tie) at knots 1, 2, or 0
};

// Its name, for the test lists.
void PrintTo(const WarpCase& c, std::ostream* os) { *os << c.name; }

const WarpCase kWarps[] = {
    {"identity_no_knots", 0, 0.0, 0.0},
    {"one_knot", 1, 0.5, 0.0},
    {"three_knots_mild", 3, 0.3, 0.0},
    {"three_knots_steep", 3, 2.5, 0.0},
    {"six_knots", 6, 1.0, 0.0},
    {"tied_individual_knots", 3, 0.5, -40.0},   // exp(-40) d1 vanishes beside knot 1
    {"nearly_tied_knots", 4, 0.5, -12.0},
};

// Times that probe the rule: every tabulated value, its neighbours, grid points, range ends,
// values outside, infinities, NaN and random points.
std::vector<double> probe_times(const double* w, double lo, double hi, std::mt19937_64& rng) {
  std::vector<double> t;
  const double inf = std::numeric_limits<double>::infinity();
  for (int i = 0; i < kWarpGrid; i += 1) {
    t.push_back(w[i]);
    t.push_back(std::nextafter(w[i], inf));
    t.push_back(std::nextafter(w[i], -inf));
  }
  std::uniform_real_distribution<double> u(lo - 0.2 * (hi - lo), hi + 0.2 * (hi - lo));
  for (int i = 0; i < 2000; ++i) t.push_back(u(rng));
  for (double v : {lo, hi, std::nextafter(hi, inf), std::nextafter(lo, -inf), inf, -inf,
                   std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::max(),
                   -std::numeric_limits<double>::max()})
    t.push_back(v);
  return t;
}

// The slot of time t under pair p, from its own search bucket.
int register_slot(const PairTables& tables, int p, double t) {
  return qs::register_slot(tables, p, t, bucket_of(tables, t));
}

class Registration : public testing::TestWithParam<WarpCase> {};

TEST_P(Registration, FastSearchPicksTheMaskedMinimumIndex) {
  const WarpCase& wc = GetParam();
  std::mt19937_64 rng(4242);
  std::normal_distribution<double> normal(0.0, 1.0);
  const double lo = -0.7, hi = 2.9;
  const int NQ = 5, nth = wc.nth;
  const std::size_t npair = NQ * NQ, nk = static_cast<std::size_t>(nth), nnode = nk + 2;

  std::vector<double> theta0(nk), kmean(nk);
  for (double& v : theta0) v = 0.3 * normal(rng);
  int ierr = 0;
  jupp2(theta0.data(), lo, hi, "inverse", kmean.data(), ierr, 1, nth);
  // Pair parameters THP(p, :) = (U(:, a) + THETA0) + V(:, b), spread by scale; with a tie,
  // subject nodes 0 and 3 get gap ratios exp(tie), exp(-tie) at knots 1 and 2.
  std::vector<double> U(nk * NQ), V(nk * NQ);
  for (double& v : U) v = wc.scale * 0.7 * normal(rng);
  for (double& v : V) v = wc.scale * 0.7 * normal(rng);
  if (wc.tie_value != 0.0 && nth >= 2)
    for (int a : {0, 3}) {
      U[std::size_t(a) * nk] = wc.tie_value - theta0[0];
      U[std::size_t(a) * nk + 1] = -wc.tie_value - theta0[1];
      for (int b = 0; b < NQ; ++b) V[std::size_t(b) * nk] = V[std::size_t(b) * nk + 1] = 0.0;
    }
  std::vector<double> thp(npair * nk), knode(thp.size());
  for (std::size_t p = 0; p < npair; ++p)
    for (int i = 0; i < nth; ++i)
      thp[std::size_t(i) * npair + p] =
          (U[(p / NQ) * nk + std::size_t(i)] + theta0[std::size_t(i)]) + V[(p % NQ) * nk + std::size_t(i)];
  jupp2(thp.data(), lo, hi, "inverse", knode.data(), ierr, static_cast<int>(npair), nth);

  std::vector<double> tgrid(kWarpGrid), hval(nnode * kWarpGrid), hslope(nnode * kWarpGrid);
  hwarp_grid(lo, hi, tgrid.data());
  basis(tgrid.data(), kmean.data(), lo, hi, hval.data(), hslope.data(), kWarpGrid, nth);
  std::vector<double> brk = {lo, hi};
  std::vector<double> M = {0.0, 1.0};
  GridRows rows;
  build_grid_rows(tgrid.data(), hi, brk.data(), 2, 2, M.data(), rows);
  const PairInputs in{.hval = hval.data(), .hslope = hslope.data(), .kmean = kmean.data(),
                      .THETA0 = theta0.data(), .lo = lo, .hi = hi, .NTH = nth,
                      .U = {.data = U.data(), .ld = nth, .rows = nth, .cols = NQ},
                      .V = {.data = V.data(), .ld = nth, .rows = nth, .cols = NQ},
                      .M = M.data(), .NM = 2, .rows = &rows};
  PairTables tables;
  size_pair_tables(in, tables);
  PairScratch scratch;
  scratch.size(in);
  for (int p = 0; p < static_cast<int>(npair); ++p) ensure_pair(in, p, tables, scratch);

  int fast_rows = 0;
  std::vector<double> knots(nk), treg(1);
  for (int p = 0; p < static_cast<int>(npair); ++p) {
    const double* w = tables.wgrid_of(p);
    fast_rows += tables.monotone[std::size_t(p)];
    for (int i = 0; i < nth; ++i) knots[std::size_t(i)] = knode[std::size_t(i) * npair + std::size_t(p)];
    for (double t : probe_times(w, lo, hi, rng)) {
      const int expected = hwarp_register(t, w);
      const int want = expected < 0 ? kSlotNaN : expected;
      ASSERT_EQ(register_slot(tables, p, t), want) << wc.name << " pair " << p << " t=" << t;
      // any search bucket gives the same slot, only the search is longer
      for (int k : {0, kSearchBuckets / 3, kSearchBuckets - 1})
        ASSERT_EQ(register_slot(tables, p, t, k), want) << wc.name << " pair " << p << " t=" << t << " k=" << k;
    }
    // The tabulation is bitwise that of the inverse warping itself.
    for (double t : {lo + 0.37 * (hi - lo), lo + 0.81 * (hi - lo)}) {
      hwarpinv2(&t, knots.data(), kmean.data(), std::vector<double>{lo, hi}.data(), treg.data(),
                ierr, 1, nth);
      ASSERT_EQ(ierr, 0);
      const int slot = register_slot(tables, p, t);
      EXPECT_EQ(treg[0], hwarp_registered_time(slot == kSlotNaN ? -1 : slot, tgrid.data(), hi))
          << wc.name << " pair " << p << " t=" << t;
    }
  }
  if (wc.tie_value == 0.0) {
    EXPECT_EQ(fast_rows, static_cast<int>(npair)) << wc.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Warps, Registration, testing::ValuesIn(kWarps),
                         [](const testing::TestParamInfo<WarpCase>& info) {
                           return std::string(info.param.name);
                         });

// A row that is not non-decreasing (a dip) or holds a NaN falls back to the masked minimum.
TEST(RegistrationFallback, NonMonotoneAndNaNRowsUseTheMaskedMinimum) {
  PairTables tables;
  tables.npair = 2;
  tables.wgrid = table_array<double>(2 * kWarpStride);
  tables.start = table_array<std::uint16_t>(2 * kSearchBuckets);
  std::fill(tables.start.get(), tables.start.get() + 2 * kSearchBuckets, std::uint16_t(0));
  tables.monotone.reset(new unsigned char[2]());
  std::fill(tables.wgrid.get(), tables.wgrid.get() + 2 * kWarpStride, std::numeric_limits<double>::infinity());
  for (int i = 0; i < kWarpGrid; ++i) {
    tables.wgrid[std::size_t(i)] = i < 250 ? i * 0.01 : (i - 100) * 0.01;  // dips back at 250
    tables.wgrid[std::size_t(kWarpStride + i)] = i == 7 ? std::numeric_limits<double>::quiet_NaN() : i;
  }
  for (int p = 0; p < 2; ++p)
    for (double t : {-1.0, 0.0, 1.505, 2.0, 2.495, 3.0, 6.0, 7.0, 400.0, 1e9}) {
      const int expected = hwarp_register(t, tables.wgrid_of(p));
      EXPECT_EQ(register_slot(tables, p, t), expected < 0 ? kSlotNaN : expected) << "p=" << p << " t=" << t;
    }
}

// The rows at the registered values are bitwise the rows of the basis routine.
TEST(GridRowsTest, RowsEqualTheBasisRoutineAtTheSamePoints) {
  for (int kord = 1; kord <= 5; ++kord)
    for (int nk : {0, 1, 4}) {
      const double lo = 0.25, hi = 3.5;
      std::vector<double> brk(std::size_t(nk) + 2), tgrid(kWarpGrid);
      for (int k = 0; k < nk + 2; ++k) brk[std::size_t(k)] = (k * (hi - lo)) * (1.0 / (nk + 1)) + lo;
      hwarp_grid(lo, hi, tgrid.data());
      const int nm = nk + kord;
      std::vector<double> M(static_cast<std::size_t>(nm));
      for (int i = 0; i < nm; ++i) M[std::size_t(i)] = 1.0 + 0.5 * i * i;
      GridRows rows;
      build_grid_rows(tgrid.data(), hi, brk.data(), nk + 2, kord, M.data(), rows);

      std::vector<double> pts(tgrid);
      pts.push_back(hi);
      pts.push_back(std::numeric_limits<double>::quiet_NaN());
      std::vector<double> dense(pts.size() * std::size_t(nm), -1.0);
      testing::internal::CaptureStdout();
      bspl2(pts.data(), kord, brk.data(), 0, dense.data(), static_cast<int>(pts.size()), nk + 2);
      EXPECT_EQ(testing::internal::GetCapturedStdout(), "0\n");
      for (int g = 0; g < kSlots; ++g) {
        double fit = 0.0;
        for (int i = 0; i < nm; ++i) {
          const double want = dense[std::size_t(i) * pts.size() + std::size_t(g)];
          const int r = i - rows.first[std::size_t(g)];
          const double got = r >= 0 && r < kord ? rows.value[std::size_t(g * kord + r)] : 0.0;
          if (std::isnan(want)) {
            EXPECT_TRUE(std::isnan(got)) << "kord=" << kord << " nk=" << nk << " g=" << g << " i=" << i;
          } else {
            EXPECT_EQ(got, want) << "kord=" << kord << " nk=" << nk << " g=" << g << " i=" << i;
          }
          fit += want * M[std::size_t(i)];
        }
        if (!std::isnan(fit)) {
          EXPECT_EQ(rows.fit_mean[std::size_t(g)], fit) << "kord=" << kord << " g=" << g;
        }
      }
    }
}

}  // namespace
}  // namespace qs::test
