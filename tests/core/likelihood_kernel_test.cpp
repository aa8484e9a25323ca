// Every likelihood kernel this machine runs (each vector kernel and the scalar path) against a
// straightforward oracle: the masked-minimum registration of the inverse warping on each
// pair's tabulated row and a sequential sum of squares, and for the gathering the pair's fitted
// value at that grid point and the weighted residuals added in observation order. Sums of
// squares, fitted values, registered grid points and gathered sums must agree bit for bit.

#include "core/likelihood_kernel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "core/call_team.h"
#include "core/engine.h"
#include "core/pair_gather.h"
#include "core/pair_group_tables.h"
#include "core/pair_setup.h"
#include "core/pair_tables.h"
#include "engine_case.h"
#include "engine_shapes.h"
#include "stress_watchdog.h"
#include "warping/hwarpinv2.h"

namespace qs::test {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Observations split into curves, with their group buckets.
struct CurveRun {
  std::vector<double> t, x;
  std::vector<std::uint16_t> bucket;
  std::vector<std::uint32_t> start{0};
  RunObservations view() const {
    return RunObservations{t.data(), x.data(), bucket.data(), start.data(), int(start.size()) - 1};
  }
};

void add_curve(CurveRun& run, const PairTables& pairs, const double* t, const double* x,
               std::size_t n) {
  for (std::size_t j = 0; j < n; ++j) {
    run.t.push_back(t[j]);
    run.x.push_back(x[j]);
    run.bucket.push_back(static_cast<std::uint16_t>(group_bucket_of(pairs, t[j])));
  }
  run.start.push_back(static_cast<std::uint32_t>(run.t.size()));
}

int oracle_slot(const PairTables& pairs, int p, double t) {
  const int index = hwarp_register(t, pairs.wgrid_of(p));
  return index < 0 ? kSlotNaN : index;
}

// The masked-minimum slot of every observation under every pair (slot[p nobs + j]) and the
// sums ss[k npair + p] over curve k in observation order of (x - fit_p(slot))^2.
struct Oracle {
  std::vector<int> slot;
  std::vector<double> ss;
};

Oracle oracle(const PairTables& pairs, const CurveRun& run) {
  const int ncurves = int(run.start.size()) - 1;
  const std::size_t nobs = run.t.size();
  Oracle o;
  o.slot.resize(std::size_t(pairs.npair) * nobs);
  o.ss.resize(std::size_t(ncurves) * std::size_t(pairs.npair));
  for (int p = 0; p < pairs.npair; ++p) {
    int* slot = o.slot.data() + std::size_t(p) * nobs;
    for (std::size_t j = 0; j < nobs; ++j) slot[j] = oracle_slot(pairs, p, run.t[j]);
    for (int k = 0; k < ncurves; ++k) {
      double s = 0.0;
      for (std::uint32_t j = run.start[std::size_t(k)]; j < run.start[std::size_t(k) + 1]; ++j) {
        const double r = run.x[j] - pairs.fit_of(p)[slot[j]];
        s += r * r;
      }
      o.ss[std::size_t(k) * std::size_t(pairs.npair) + std::size_t(p)] = s;
    }
  }
  return o;
}

bool same_bits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b) || (a != a && b != b);
}

// Rows of the gathering of one group: per lane a u row and a v row of kSlots (weight,
// weighted residual) pairs, zero between checks; `want` the same for the oracle.
struct GatherRows {
  static constexpr std::size_t kRow = std::size_t(kSlots) * 2;
  std::vector<double> got = std::vector<double>(2 * kGroupLanes * kRow, 0.0);
  std::vector<double> want = got;
  // Lane l's rows: u row u_row(l), v row kGroupLanes + v_row(l).
  GatherLanes lanes(
      bool has_v, int (*u_row)(int) = [](int l) { return l; },
      int (*v_row)(int) = [](int l) { return l; }) {
    GatherLanes out;
    out.has_v = has_v;
    for (int l = 0; l < kGroupLanes; ++l) {
      out.u[l] = got.data() + std::size_t(u_row(l)) * kRow;
      out.v[l] = got.data() + std::size_t(kGroupLanes + v_row(l)) * kRow;
    }
    return out;
  }
  double* want_u(int l) { return want.data() + std::size_t(l) * kRow; }
  double* want_v(int l) { return want.data() + (kGroupLanes + std::size_t(l)) * kRow; }
  // Entries i and i + 1 of every row compared, then cleared in both.
  bool same_and_clear(std::size_t i) {
    bool same = true;
    for (std::size_t r = 0; r < 2 * kGroupLanes; ++r)
      for (std::size_t e = r * kRow + i; e < r * kRow + i + 2; ++e) {
        same = same && same_bits(got[e], want[e]);
        got[e] = want[e] = 0.0;
      }
    return same;
  }
  bool all_zero() const {
    return std::all_of(got.begin(), got.end(),
                       [](double v) { return v == 0.0 && !std::signbit(v); });
  }
};

// Seeded kept lanes and weights of curve k under a group of npairs lanes: one lane, a random
// subset or all of them; every fourth curve without the v rows.
void draw_lanes(std::mt19937_64& rng, int k, int npairs, GatherLanes& lanes) {
  const unsigned all = (1u << npairs) - 1u, draw = unsigned(rng()) & all;
  lanes.kept = k % 3 == 0 ? 1u << (k % npairs) : draw != 0 ? draw : all;
  lanes.has_v = k % 4 != 3;
  std::uniform_real_distribution<double> weight(0.25, 2.0);
  for (double& w : lanes.w) w = weight(rng);
}

// The curves of `run` of at most kSharedCurve observations gathered under group q's lanes
// with rows shared as pairs of one node share them (u rows l / 3, v rows l % 4), seeded lanes
// and weights, into rows.got.
constexpr std::uint32_t kSharedCurve = 8 * kGatherBlock;

void shared_rows_gathering(const LikelihoodKernel& kernel, const PairTables& pairs,
                           const GroupTables& groups, int q, const CurveRun& run,
                           std::uint64_t seed, GatherRows& rows) {
  std::mt19937_64 rng(seed);
  for (int k = 0; k + 1 < int(run.start.size()); ++k) {
    GatherLanes lanes = rows.lanes(
        true, [](int l) { return l / 3; }, [](int l) { return l % 4; });
    draw_lanes(rng, k, groups.group(q).npairs, lanes);
    const std::uint32_t j0 = run.start[std::size_t(k)], j1 = run.start[std::size_t(k) + 1];
    if (j1 - j0 > kSharedCurve) continue;
    gather_curve(kernel, pairs, groups, q, lanes, run.t.data() + j0, run.x.data() + j0,
                 run.bucket.data() + j0, int(j1 - j0));
  }
}

std::uint64_t gather_seed(int q, const CurveRun& run) {
  return std::uint64_t(q) * 7919u + run.t.size();
}

// The gathering of group q by `kernel` (gather_curve), against the oracle's slots:
// - each time alone with x = 0 and w = 1 under every lane: the weight 1 lands at the
//   masked-minimum slot g and the residual there is 0 - fit_p(g), the pair's fitted value;
// - each curve with seeded weights and kept lanes, every lane into rows of its own: the sums
//   (w, w (x_j - fit_p(g_j))) of each kept lane added in observation order, nothing elsewhere;
// - the curves of up to kSharedCurve observations with lanes sharing rows (as pairs of one
//   node share the node's rows): the same bits as the scalar path, so that the order of the
//   additions does not depend on which lanes the layout covers.
void expect_gathering_agrees(const LikelihoodKernel& kernel, const PairTables& pairs,
                             const GroupTables& groups, int q, const CurveRun& run,
                             const Oracle& want,
                             const std::vector<std::vector<double>>& scalar_shared,
                             const std::string& where) {
  const GroupLayout& g = groups.group(q);
  const std::size_t nobs = run.t.size();
  GatherRows rows;
  GatherLanes lanes = rows.lanes(true);
  lanes.kept = (1u << g.npairs) - 1u;
  for (double& w : lanes.w) w = 1.0;
  const double zero = 0.0;
  std::unordered_set<std::uint64_t> seen;
  for (std::size_t j = 0; j < nobs; ++j) {
    if (!seen.insert(std::bit_cast<std::uint64_t>(run.t[j])).second) continue;
    gather_curve(kernel, pairs, groups, q, lanes, &run.t[j], &zero, &run.bucket[j], 1);
    int slot[kGroupLanes];
    for (int l = 0; l < g.npairs; ++l) {
      const int p = g.pair0 + l;
      slot[l] = want.slot[std::size_t(p) * nobs + j];
      const double r = 0.0 + 1.0 * (0.0 - pairs.fit_of(p)[slot[l]]);
      for (double* row : {rows.want_u(l), rows.want_v(l)}) {
        row[2 * std::size_t(slot[l])] = 1.0;
        row[2 * std::size_t(slot[l]) + 1] = r;
      }
    }
    for (int l = 0; l < g.npairs; ++l) {
      const int p = g.pair0 + l;
      const double* got_u = lanes.u[l];
      if (got_u[2 * slot[l]] != 1.0) {
        int got_slot = -1;
        for (int s = 0; s < kSlots && got_slot < 0; ++s)
          if (got_u[2 * s] != 0.0) got_slot = s;
        FAIL() << where << " pair " << p << " t=" << run.t[j] << ": slot " << got_slot << " vs "
               << slot[l];
      }
      ASSERT_TRUE(same_bits(got_u[2 * slot[l] + 1], rows.want_u(l)[2 * slot[l] + 1]))
          << where << " pair " << p << " t=" << run.t[j] << ": fitted value "
          << -got_u[2 * slot[l] + 1] << " vs " << pairs.fit_of(p)[slot[l]];
    }
    for (int l = 0; l < g.npairs; ++l)
      ASSERT_TRUE(rows.same_and_clear(2 * std::size_t(slot[l])))
          << where << " pair " << g.pair0 + l << " t=" << run.t[j];
  }
  ASSERT_TRUE(rows.all_zero()) << where << ": additions outside the registered slots";

  const int ncurves = int(run.start.size()) - 1;
  const std::uint64_t seed = gather_seed(q, run);
  std::mt19937_64 rng(seed);
  for (int k = 0; k < ncurves; ++k) {
    draw_lanes(rng, k, g.npairs, lanes);
    const std::uint32_t j0 = run.start[std::size_t(k)], j1 = run.start[std::size_t(k) + 1];
    gather_curve(kernel, pairs, groups, q, lanes, run.t.data() + j0, run.x.data() + j0,
                 run.bucket.data() + j0, int(j1 - j0));
    std::vector<std::size_t> touched;
    for (int l = 0; l < g.npairs; ++l) {
      if (!((lanes.kept >> l) & 1u)) continue;
      const int p = g.pair0 + l;
      const double w = lanes.w[l];
      for (std::uint32_t j = j0; j < j1; ++j) {
        const std::size_t slot = std::size_t(want.slot[std::size_t(p) * nobs + j]);
        const double wr = w * (run.x[j] - pairs.fit_of(p)[slot]);
        rows.want_u(l)[2 * slot] += w;
        rows.want_u(l)[2 * slot + 1] += wr;
        if (lanes.has_v) {
          rows.want_v(l)[2 * slot] += w;
          rows.want_v(l)[2 * slot + 1] += wr;
        }
        touched.push_back(2 * slot);
      }
    }
    for (std::size_t i : touched)
      ASSERT_TRUE(rows.same_and_clear(i))
          << where << " curve " << k << " kept lanes " << lanes.kept << " slot " << i / 2;
  }
  ASSERT_TRUE(rows.all_zero()) << where << ": curve sums outside the registered slots";

  if (!kernel.vector()) return;
  shared_rows_gathering(kernel, pairs, groups, q, run, seed, rows);
  const std::vector<double>& scalar = scalar_shared[std::size_t(q)];
  for (std::size_t i = 0; i < rows.got.size(); ++i)
    ASSERT_TRUE(same_bits(rows.got[i], scalar[i]))
        << where << ": shared rows, entry " << i << ": " << rows.got[i] << " vs the scalar path's "
        << scalar[i];
}

// Every kernel's sums and gathering against the oracle.
void expect_kernels_agree(const PairTables& pairs, const GroupTables& groups, const CurveRun& run,
                          const std::string& label) {
  const Oracle want = oracle(pairs, run);
  const RunObservations obs = run.view();
  const std::size_t npair = std::size_t(pairs.npair);
  std::vector<double> lane_ss(std::size_t(std::max(obs.ncurves, 1)) * kGroupLanes);
  std::vector<std::vector<double>> scalar_shared;
  for (int q = 0; q < groups.ngroup; ++q) {
    GatherRows rows;
    shared_rows_gathering(LikelihoodKernel{}, pairs, groups, q, run, gather_seed(q, run), rows);
    scalar_shared.push_back(rows.got);
  }
  for (const LikelihoodKernel& kernel : likelihood_kernels()) {
    const std::string where = label + " kernel " + kernel.name;
    for (int q = 0; q < groups.ngroup; ++q) {
      group_sums(kernel, pairs, groups, q, obs, lane_ss.data());
      const GroupLayout& g = groups.group(q);
      for (int l = 0; l < g.npairs; ++l)
        for (int k = 0; k < obs.ncurves; ++k) {
          const std::size_t p = std::size_t(g.pair0 + l);
          const double got = lane_ss[std::size_t(k) * kGroupLanes + std::size_t(l)];
          const double ss = want.ss[std::size_t(k) * npair + p];
          ASSERT_TRUE(same_bits(got, ss))
              << where << " pair " << p << " curve " << k << ": " << got << " vs " << ss;
        }
      expect_gathering_agrees(kernel, pairs, groups, q, run, want, scalar_shared,
                              where + " group " + std::to_string(q));
      if (testing::Test::HasFatalFailure()) return;
    }
  }
}

// Every group laid out whatever its rows need (the call's pool may leave some to the scalar
// path).
void fill_groups(const PairTables& pairs, GroupTables& groups) {
  size_group_tables(pairs.npair, true, groups, kGroupRowsMost);
  for (int q = 0; q < groups.ngroup; ++q) fill_group(pairs, q, groups);
}

// The pair tables of a case, every pair built.
struct CaseTables {
  explicit CaseTables(const EngineCase& c) : in(engine_input(c)) {
    form_pair_setup(in, setup);
    pin = pair_inputs(in, setup);
    size_pair_tables(pin, pairs);
    PairScratch scratch;
    scratch.size(pin);
    for (int p = 0; p < pairs.npair; ++p) ensure_pair(pin, p, pairs, scratch);
  }
  EngineInput in;
  PairSetup setup;
  PairInputs pin;
  PairTables pairs;
};

// The kernels on the tables and data of the engine's differential shape families, both models:
// the data's own curves, then every time of the case once more in a single curve.
class KernelOnShapes : public testing::TestWithParam<ShapeCase> {};

TEST_P(KernelOnShapes, EveryKernelGivesTheOracleBits) {
  const ShapeCase& family = GetParam();
  for (int seed = 1; seed <= family.seeds; ++seed)
    for (bool reduced : {false, true}) {
      const EngineCase c = random_case(family.shape, (reduced ? 2000 : 1000) + seed, reduced);
      if (c.NQ == 0) continue;
      CaseTables tables(c);
      const PairTables& pairs = tables.pairs;
      GroupTables groups;
      fill_groups(pairs, groups);
      CurveRun run;
      std::size_t o = 0;
      for (double nu : c.NU) {
        const std::size_t n = std::min(std::size_t(nu > 0 ? nu : 0), c.T.size() - o);
        add_curve(run, pairs, c.T.data() + o, c.X.data() + o, n);
        o += n;
      }
      add_curve(run, pairs, c.T.data(), c.X.data(), c.T.size());
      expect_kernels_agree(pairs, groups, run,
                           std::string(family.name) + (reduced ? " reduced" : " full") + " seed " +
                               std::to_string(seed));
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, KernelOnShapes, testing::ValuesIn(differential_shapes()),
                         [](const testing::TestParamInfo<ShapeCase>& info) {
                           return std::string(info.param.name);
                         });

// Hand-made rows on [lo, hi] = [-0.7, 2.9]: one per way a row can fill the search buckets.
struct ProbeRow {
  const char* name;
  void (*fill)(double* w);  // the 500 tabulated values
};

constexpr double kLo = -0.7, kHi = 2.9;
double ramp(int i) { return kLo + (kHi - kLo) * (i / 499.0); }

template <class F>
void each(double* w, F f) {
  for (int i = 0; i < kWarpGrid; ++i) w[i] = f(i);
}

const ProbeRow kProbeRows[] = {
    {"uniform", [](double* w) { each(w, ramp); }},
    {"steep_then_flat",
     [](double* w) {
       each(w, [](int i) { return kLo + (kHi - kLo) * std::pow(i / 499.0, 3.0); });
     }},
    {"flat_then_steep",
     [](double* w) { each(w, [](int i) { return kLo + (kHi - kLo) * std::sqrt(i / 499.0); }); }},
    {"long_tie",
     [](double* w) { each(w, [](int i) { return i >= 100 && i < 400 ? 0.5 : ramp(i); }); }},
    {"beyond_both_ends",
     [](double* w) { each(w, [](int i) { return kLo - 1.0 + (kHi - kLo + 2.0) * (i / 499.0); }); }},
    {"one_bucket", [](double* w) { each(w, [](int i) { return 1.0 + i * 1e-6; }); }},
    {"ulp_steps",
     [](double* w) {
       w[0] = 1.25;
       for (int i = 1; i < kWarpGrid; ++i) w[i] = std::nextafter(w[i - 1], kInf);
     }},
    {"all_below_lo", [](double* w) { each(w, [](int i) { return -5.0 + i * 1e-3; }); }},
    {"all_above_hi", [](double* w) { each(w, [](int i) { return 7.0 + i * 1e-3; }); }},
    {"random_steps_some_zero",
     [](double* w) {
       std::mt19937_64 rng(77);
       std::uniform_real_distribution<double> u(0.0, 1.0);
       w[0] = kLo;
       for (int i = 1; i < kWarpGrid; ++i)
         w[i] = w[i - 1] + (u(rng) < 0.3 ? 0.0 : 2.0 * (kHi - kLo) / 499.0 * u(rng));
     }},
    {"dip", [](double* w) { each(w, [](int i) { return i < 250 ? ramp(i) : ramp(i - 100); }); }},
    {"nan_inside", [](double* w) { each(w, [](int i) { return i == 7 ? kNaN : ramp(i); }); }},
    {"inf_at_end", [](double* w) { each(w, [](int i) { return i == 499 ? kInf : ramp(i); }); }},
    {"minus_inf_first", [](double* w) { each(w, [](int i) { return i == 0 ? -kInf : ramp(i); }); }},
};

// Pair tables of the probe rows with fit(g) = g, so a fitted value names its slot.
void probe_tables(double bucket_scale, PairTables& pairs) {
  const int npair = int(std::size(kProbeRows));
  pairs.npair = npair;
  pairs.wgrid = table_array<double>(std::size_t(npair) * kWarpStride);
  pairs.start = table_array<std::uint16_t>(std::size_t(npair) * kSearchBuckets);
  pairs.monotone.reset(new unsigned char[std::size_t(npair)]);
  pairs.fit = table_array<double>(std::size_t(npair) * kSlots);
  pairs.shared_fit = false;
  pairs.bucket_lo = kLo;
  pairs.bucket_scale = bucket_scale;
  for (int p = 0; p < npair; ++p) {
    double* w = pairs.wgrid.get() + std::size_t(p) * kWarpStride;
    kProbeRows[p].fill(w);
    for (int i = kWarpGrid; i < kWarpStride; ++i) w[i] = kInf;
    for (int g = 0; g < kSlots; ++g) pairs.fit[std::size_t(p) * kSlots + std::size_t(g)] = g;
    index_pair_row(kLo, kHi, p, pairs);
  }
}

// Every tabulated value of every row, its neighbours one ulp away, the range ends, the
// infinities, NaN, the largest doubles, zero and random times in and around the range.
std::vector<double> probe_times(const PairTables& pairs) {
  std::vector<double> t;
  for (int p = 0; p < pairs.npair; ++p)
    for (int i = 0; i < kWarpGrid; ++i) {
      const double w = pairs.wgrid_of(p)[i];
      t.insert(t.end(), {w, std::nextafter(w, kInf), std::nextafter(w, -kInf)});
    }
  t.insert(t.end(),
           {kLo, kHi, std::nextafter(kLo, -kInf), std::nextafter(kHi, kInf), kInf, -kInf, kNaN,
            -kNaN, std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(), 0.0,
            -0.0, std::numeric_limits<double>::denorm_min()});
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> u(kLo - 0.5, kHi + 0.5);
  for (int i = 0; i < 3000; ++i) t.push_back(u(rng));
  return t;
}

struct ProbeScale {
  const char* name;
  double scale;  // PairTables::bucket_scale
};

void PrintTo(const ProbeScale& c, std::ostream* os) { *os << c.name; }

class KernelProbe : public testing::TestWithParam<ProbeScale> {};

TEST_P(KernelProbe, EveryKernelRegistersEveryProbeTimeAsTheMaskedMinimum) {
  PairTables pairs;
  probe_tables(GetParam().scale, pairs);
  for (const char* row : {"dip", "nan_inside", "inf_at_end", "minus_inf_first"}) {
    const auto* it = std::find_if(std::begin(kProbeRows), std::end(kProbeRows),
                                  [&](const ProbeRow& r) { return std::string(r.name) == row; });
    EXPECT_EQ(pairs.monotone[std::size_t(it - std::begin(kProbeRows))], 0)
        << row << " must take the scalar path";
  }
  GroupTables groups;
  fill_groups(pairs, groups);
  ASSERT_EQ(groups.ngroup, 2) << "the probe must fill one group and part of another";
  const std::vector<double> t = probe_times(pairs);
  std::vector<double> x(t.size());
  std::mt19937_64 rng(9);
  std::normal_distribution<double> normal(250.0, 150.0);
  for (double& v : x) v = normal(rng);
  // Curves of 1, 2, 3, ... observations, then every time in one curve.
  CurveRun run;
  std::size_t o = 0;
  for (std::size_t n = 1; o + n <= t.size(); o += n, ++n)
    add_curve(run, pairs, t.data() + o, x.data() + o, n);
  add_curve(run, pairs, t.data(), x.data(), t.size());
  expect_kernels_agree(pairs, groups, run, GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(Buckets, KernelProbe,
                         testing::Values(ProbeScale{"range_buckets", kSearchBuckets / (kHi - kLo)},
                                         ProbeScale{"one_bucket_for_all", 0.0}),
                         [](const testing::TestParamInfo<ProbeScale>& info) {
                           return std::string(info.param.name);
                         });

// Every group of the probe is laid out in a pool large enough, its rows aligned for the
// vector loads; a pool too small for a group leaves all its lanes to the scalar path, which
// still gives the oracle's bits.
TEST(GroupLayout, RowPoolCoversTheProbeAndAnExhaustedPoolFallsBackToTheScalarPath) {
  PairTables pairs;
  probe_tables(kSearchBuckets / (kHi - kLo), pairs);
  GroupTables groups;
  fill_groups(pairs, groups);
  for (int q = 0; q < groups.ngroup; ++q) {
    EXPECT_NE(groups.group(q).vector_lanes, 0u) << "group " << q;
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(groups.group(q).rows) % 64, 0u);
  }
  EXPECT_LE(groups.rows_used.load(), groups.row_capacity);
  EXPECT_GT(groups.rows_used.load(), 2 * kGroupRowBudget)
      << "the probe must need more rows than the call's pool gives";

  GroupTables small;
  size_group_tables(pairs.npair, true, small, kGroupRowsMost);
  small.row_capacity = groups.group(0).nrows;  // room for the first group only
  for (int q = 0; q < small.ngroup; ++q) fill_group(pairs, q, small);
  EXPECT_NE(small.group(0).vector_lanes, 0u);
  EXPECT_EQ(small.group(1).vector_lanes, 0u);
  const std::vector<double> t = probe_times(pairs);
  CurveRun run;
  add_curve(run, pairs, t.data(), t.data(), t.size());
  expect_kernels_agree(pairs, small, run, "small pool");
}

// The scalar path is always there, last, and the best kernel is the first of the list.
TEST(KernelChoice, ScalarPathIsLastAndBestIsFirst) {
  const std::vector<LikelihoodKernel> all = likelihood_kernels();
  ASSERT_FALSE(all.empty());
  EXPECT_FALSE(all.back().vector());
  EXPECT_EQ(std::string(all.back().name), "scalar");
  EXPECT_EQ(best_likelihood_kernel().target, all.front().target);
  for (std::size_t i = 0; i + 1 < all.size(); ++i) EXPECT_TRUE(all[i].vector()) << all[i].name;
}

// Groups built on first use by many threads at once, each thread starting at another group
// and visiting every group: each group is built once (the pool gives out its rows once), and
// a thread that visits a group sees its tables whole (the kernel's sums equal those of
// tables built on one thread).
TEST(GroupBuilding, ManyThreadsVisitEveryGroupOnceAndSeeItWhole) {
  Shape shape;
  shape.NQ = 12;
  shape.NS = 4;
  const EngineCase c = random_case(shape, 31, false);
  CurveRun run;
  {
    CaseTables tables(c);
    add_curve(run, tables.pairs, c.T.data(), c.X.data(), c.T.size());
  }
  const LikelihoodKernel kernel = best_likelihood_kernel();
  std::vector<double> want;
  std::size_t want_rows = 0;
  {
    CaseTables one(c);
    GroupTables groups;
    size_group_tables(one.pairs.npair, kernel.vector(), groups);
    std::vector<double> lane_ss(kGroupLanes);
    for (int q = 0; q < groups.ngroup; ++q) {
      fill_group(one.pairs, q, groups);
      group_sums(kernel, one.pairs, groups, q, run.view(), lane_ss.data());
      want.insert(want.end(), lane_ss.begin(), lane_ss.end());
    }
    want_rows = groups.rows_used.load();
  }
  const int workers = 2 * std::max(1, int(std::thread::hardware_concurrency())) + 3;
  run_with_watchdog("GroupBuilding.ManyThreadsVisitEveryGroupOnceAndSeeItWhole", [&] {
    for (int round = 0; round < 20; ++round) {
      CaseTables tables(c);
      for (int p = 0; p < tables.pairs.npair; ++p)
        tables.pairs.state[std::size_t(p)] = kOnceUnbuilt;
      GroupTables groups;
      size_group_tables(tables.pairs.npair, kernel.vector(), groups);
      std::atomic<int> wrong{0}, visits{0};
      run_team(workers, [&](int w) {
        PairScratch scratch;
        scratch.size(tables.pin);
        std::vector<int> pending(std::size_t(groups.ngroup));
        std::vector<int> seen(std::size_t(groups.ngroup), 0);
        std::vector<double> lane_ss(kGroupLanes);
        visit_built_groups(
            tables.pin, tables.pairs, groups, scratch, (w * 7 + round) % groups.ngroup,
            pending.data(), [&](int q) {
              ++seen[std::size_t(q)];
              ++visits;
              group_sums(kernel, tables.pairs, groups, q, run.view(), lane_ss.data());
              const int lanes = std::min(kGroupLanes, tables.pairs.npair - q * kGroupLanes);
              for (int l = 0; l < lanes; ++l)
                if (!same_bits(lane_ss[std::size_t(l)],
                               want[std::size_t(q) * kGroupLanes + std::size_t(l)]))
                  ++wrong;
            });
        for (int n : seen)
          if (n != 1) ++wrong;
      });
      ASSERT_EQ(wrong.load(), 0) << "round " << round;
      ASSERT_EQ(visits.load(), workers * groups.ngroup);
      ASSERT_EQ(groups.rows_used.load(), want_rows) << "every group laid out once, round " << round;
    }
  });
}

}  // namespace
}  // namespace qs::test
