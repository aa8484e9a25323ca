// The pair tables and group layouts as the engine builds them, against a straightforward
// formation of the same tables kept here: each pair's knots and its tabulation over every
// node, a value-by-value monotone scan, the search edges, one basis-row product per slot, and
// each group's buckets counted value by value and written lane by lane. Every table must agree
// bit for bit, on the engine's shape families and on hand-made rows (ties, values on bucket
// edges, NaN, infinities, rows that are not monotone).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/engine.h"
#include "core/grid_rows.h"
#include "core/pair_group_tables.h"
#include "core/pair_setup.h"
#include "core/pair_tables.h"
#include "engine_case.h"
#include "engine_shapes.h"
#include "splines/jupp2.h"
#include "warping/fctangents.h"
#include "warping/hwarpinv2.h"

namespace qs::test {
namespace {

// Builds each table twice, by the engine's functions and by plain scalar loops, and compares the
// bits. For a generated case, engine_input, form_pair_setup and pair_inputs prepare the inputs,
// then ensure_pair fills one pair at a time and plain_pair recomputes it. The group layouts come
// last, because fill_group and plain_group both read the finished PairTables. Hand-made rows skip
// the warp: they are written straight into PairTables and indexed by index_pair_row. The final
// test leaves pairs out and checks fit_rows alone against row_dot.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Comparing the bytes tells -0 from +0 and lets a NaN match the identical NaN; operator== would
// get both cases the other way round.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// ---- The straightforward formation -------------------------------------------------------

struct PlainPair {
  std::vector<double> wgrid;  // kWarpStride
  bool monotone = false;
  // For each search bucket, the index of the first tabulated value not below the bucket's lower
  // edge; all zeros when the row is not monotone.
  std::vector<std::uint16_t> start;  // kSearchBuckets
  std::vector<double> fit;           // kSlots
};

// Pair p = a NQ + b: knots from THP = (U(:, a) + THETA0) + V(:, b), the tabulation over every
// node, the scan, the search edges lo + k (hi - lo) / kSearchBuckets, fit(g) = row(g) . COEF.
PlainPair plain_pair(const PairInputs& in, int p) {
  // The V node runs fastest: with 5 nodes, pair 17 is a = 3, b = 2. nnode counts the NTH knots
  // plus the two ends of the range.
  const int nth = in.NTH, nnode = nth + 2, a = p / in.U.cols, b = p % in.U.cols;
  const std::size_t nk = static_cast<std::size_t>(nth), nn = nk + 2;
  std::vector<double> theta(nk), knots(nk), yn(nn), tang(nn);
  // The sum must be taken in this order, U + THETA0 first and V last. Floating-point addition is
  // not associative, and another grouping could change the last bit of a knot and everything
  // derived from it.
  for (int i = 0; i < nth; ++i)
    theta[std::size_t(i)] = (in.U.node(a)[i] + in.THETA0[i]) + in.V.node(b)[i];
  jupp_inverse_row(theta.data(), in.lo, in.hi, knots.data(), nth);
  yn.front() = in.lo;
  std::copy(knots.begin(), knots.end(), yn.begin() + 1);
  yn.back() = in.hi;
  fctangents(in.kmean, yn.data(), in.lo, in.hi, tang.data(), nth);
  PlainPair out;
  // The row is longer than the tabulation; entries past the tabulated values keep +inf, and
  // expect_same_pair compares them too.
  out.wgrid.assign(kWarpStride, kInf);
  hwarp_tabulate(in.hval, in.hslope, yn.data(), tang.data(), nnode, out.wgrid.data());
  const double* w = out.wgrid.data();
  // The first value has no predecessor, so only its finiteness is tested. Ties are allowed, while
  // a NaN, an infinity or a step down ends the scan with false.
  out.monotone = std::isfinite(w[0]);
  for (int i = 1; i < kWarpGrid && out.monotone; ++i)
    out.monotone = std::isfinite(w[i]) && w[i - 1] <= w[i];
  out.start.assign(kSearchBuckets, 0);
  if (out.monotone) {
    // i is not reset between buckets: edges and values both ascend, so one pass serves all of
    // them. When every value lies below an edge, the entry becomes kWarpGrid.
    int i = 0;
    for (int k = 0; k < kSearchBuckets; ++k) {
      // The fraction k / kSearchBuckets is formed first and then scaled. The hand-row test repeats
      // the same expression, since a value lying on an edge is decided by its rounding.
      const double edge = in.lo + (in.hi - in.lo) * (static_cast<double>(k) / kSearchBuckets);
      while (i < kWarpGrid && w[i] < edge) ++i;
      out.start[std::size_t(k)] = static_cast<std::uint16_t>(i);
    }
  }
  const std::size_t nm = std::size_t(in.NM);
  std::vector<double> coef(nm);
  for (std::size_t i = 0; i < nm; ++i) {
    // Without columns in C or D the sum stays +0.0 and is still added below, so a mean coefficient
    // of -0.0 becomes +0.0 in coef.
    double cu = 0.0, dv = 0.0;
    for (int k = 0; k < in.KC; ++k) cu += in.C[std::size_t(k) * nm + i] * in.U.node(a)[nth + k];
    for (int k = 0; k < in.KD; ++k) dv += in.D[std::size_t(k) * nm + i] * in.V.node(b)[nth + k];
    coef[i] = (cu + in.M[i]) + dv;
  }
  // The choice is made once from the whole coefficient vector and then holds for every slot of the
  // pair.
  const bool dense = needs_dense(coef.data(), in.NM);
  for (int g = 0; g < kSlots; ++g)
    out.fit.push_back(row_dot(*in.rows, g, coef.data(), in.NM, dense));
  return out;
}

// Group q laid out from its pairs' tables in rows taken from `groups`' pool: the counts value by
// value, then bucket by bucket and lane by lane the fitted value, each threshold and the
// fitted value above it, +inf thresholds over the last fitted value.
void plain_group(const PairTables& pairs, int q, GroupTables& groups) {
  constexpr std::size_t G = kGroupLanes;
  const int p0 = q * kGroupLanes;
  // The last group may hold fewer pairs than lanes; its spare lanes get neither counts nor a bit
  // in the mask.
  const int n = std::min(kGroupLanes, pairs.npair - p0);
  std::vector<std::uint16_t> count(kGroupBuckets * G, 0), base(kGroupBuckets * G, 0);
  unsigned lanes = 0;
  for (int l = 0; l < n; ++l) {
    const int p = p0 + l;
    // A row that is not monotone stays out of the mask, and its zero counts do not deepen any
    // bucket.
    if (!pairs.monotone[std::size_t(p)]) continue;
    lanes |= 1u << l;
    const double* w = pairs.wgrid_of(p);
    for (int i = 0; i < kWarpGrid; ++i) ++count[std::size_t(bucket_of(pairs, w[i])) * G + l];
    // The base is the number of the lane's values in earlier buckets, which is also the index of
    // its first value in this one. Counts 2, 0, 3 give bases 0, 2, 2, and the next bucket starts
    // at 5.
    int below = 0;
    for (int k = 0; k < kSearchBuckets; ++k) {
      base[std::size_t(k) * G + l] = static_cast<std::uint16_t>(below);
      below += count[std::size_t(k) * G + l];
    }
    // This bucket's base is a fixed slot instead of a running count, so the value written into the
    // bucket's first row below is the pair's fitted value at kSlotNaN.
    base[std::size_t(kNaNBucket) * G + l] = kSlotNaN;
  }
  std::vector<std::uint32_t> depth(kGroupBuckets);
  std::size_t nrows = 0;
  for (int k = 0; k < kGroupBuckets; ++k) {
    // All lanes share the bucket's rows, so the fullest lane sets the depth. Counts of 3 and 1
    // give depth 3 and 2 * 3 + 1 = 7 rows: one starting value, then a threshold and a fitted value
    // per step.
    depth[std::size_t(k)] = *std::max_element(count.begin() + std::ptrdiff_t(k * G),
                                              count.begin() + std::ptrdiff_t((k + 1) * G));
    nrows += 2 * std::size_t(depth[std::size_t(k)]) + 1;
  }
  GroupLayout& g = groups.layout[std::size_t(q)];
  // The header is written before the early return, so a group that gets no rows still knows its
  // pairs; its mask is set only at the very end.
  g = GroupLayout{.pair0 = p0, .npairs = n};
  const std::size_t first = groups.rows_used.load();
  // The subtraction is unsigned and relies on rows_used never exceeding row_capacity, which this
  // test preserves. A group that fills the pool exactly is still laid out; one that does not fit
  // leaves rows_used as it was, so a smaller group may follow.
  if (lanes == 0 || nrows > groups.row_capacity - first) return;
  // The load above and this store are separate steps, so two calls on the same GroupTables must
  // not overlap.
  groups.rows_used.store(first + nrows);
  GroupBucket* bucket = groups.buckets.get() + std::size_t(q) * kGroupBuckets;
  std::uint16_t* base_out = groups.bases.get() + std::size_t(q) * kGroupBuckets * G;
  double* rows = groups.rows + first * G;
  // Counted from the group's own first row, not from the start of the pool; bucket[k].row is
  // stored in the same terms.
  std::uint32_t row = 0;
  for (int k = 0; k < kGroupBuckets; ++k) {
    const std::size_t dk = depth[std::size_t(k)];
    bucket[k] = GroupBucket{row, depth[std::size_t(k)]};
    double* r = rows + std::size_t(row) * G;
    for (std::size_t l = 0; l < G; ++l) {
      const std::size_t s0 = base[std::size_t(k) * G + l], m = count[std::size_t(k) * G + l];
      base_out[std::size_t(k) * G + l] = static_cast<std::uint16_t>(s0);
      double* rl = r + l;
      // Lanes without a usable pair are filled as well, because expect_same_groups compares every
      // lane of every row.
      if (!((lanes >> l) & 1u)) {
        rl[0] = 0.0;
        for (std::size_t c = 0; c < dk; ++c) {
          rl[(2 * c + 1) * G] = kInf;
          rl[(2 * c + 2) * G] = 0.0;
        }
        continue;
      }
      // Both pointers are moved to the lane's first value in the bucket. With s0 = 2, m = 2 and
      // depth 3, the lane's column reads fit 2, w 2, fit 3, w 3, fit 4, +inf, fit 4.
      const double* w = pairs.wgrid_of(p0 + int(l)) + s0;
      const double* fit = pairs.fit_of(p0 + int(l)) + s0;
      rl[0] = fit[0];
      for (std::size_t c = 0; c < m; ++c) {
        rl[(2 * c + 1) * G] = w[c];
        rl[(2 * c + 2) * G] = fit[c + 1];
      }
      // Repeating the last fitted value keeps the lane's result the same however many of the
      // padding rows are read.
      for (std::size_t c = m; c < dk; ++c) {
        rl[(2 * c + 1) * G] = kInf;
        rl[(2 * c + 2) * G] = fit[m];
      }
    }
    // Advances by the full depth of the bucket, the same count that went into nrows, so the
    // buckets lie end to end.
    row += 2 * depth[std::size_t(k)] + 1;
  }
  g.bucket = bucket;
  g.base = base_out;
  g.rows = rows;
  g.nrows = nrows;
  g.vector_lanes = lanes;
}

// ---- Comparisons --------------------------------------------------------------------------

void expect_same_pair(const PairTables& pairs, int p, const PlainPair& want,
                      const std::string& label) {
  const std::string where = label + " pair " + std::to_string(p);
  const double* w = pairs.wgrid_of(p);
  // The loop runs over the whole stride, padding included, so a stray write behind the tabulated
  // values is noticed.
  for (int i = 0; i < kWarpStride; ++i)
    ASSERT_TRUE(same_bits(w[i], want.wgrid[std::size_t(i)]))
        << where << " wgrid " << i << ": " << w[i] << " vs " << want.wgrid[std::size_t(i)];
  ASSERT_EQ(pairs.monotone[std::size_t(p)] != 0, want.monotone) << where;
  const std::uint16_t* start = pairs.start.get() + std::size_t(p) * kSearchBuckets;
  for (int k = 0; k < kSearchBuckets; ++k)
    ASSERT_EQ(start[k], want.start[std::size_t(k)]) << where << " search bucket " << k;
  const double* fit = pairs.fit_of(p);
  for (int g = 0; g < kSlots; ++g)
    ASSERT_TRUE(same_bits(fit[g], want.fit[std::size_t(g)]))
        << where << " fit " << g << ": " << fit[g] << " vs " << want.fit[std::size_t(g)];
}

// Every group of `got` and `want` (laid out in pools of the same size) the same: headers,
// bases and rows bit for bit, in the same place of the pool.
void expect_same_groups(const GroupTables& got, const GroupTables& want, const std::string& label) {
  // Fatal, because the loop below indexes both tables by the same group number.
  ASSERT_EQ(got.ngroup, want.ngroup) << label;
  EXPECT_EQ(got.rows_used.load(), want.rows_used.load()) << label;
  for (int q = 0; q < got.ngroup; ++q) {
    const std::string where = label + " group " + std::to_string(q);
    const GroupLayout& a = got.group(q);
    const GroupLayout& b = want.group(q);
    ASSERT_EQ(a.pair0, b.pair0) << where;
    ASSERT_EQ(a.npairs, b.npairs) << where;
    ASSERT_EQ(a.vector_lanes, b.vector_lanes) << where;
    ASSERT_EQ(a.nrows, b.nrows) << where;
    // A group with an empty mask was given no rows, so there are no buckets or bases to compare.
    if (b.vector_lanes == 0) continue;
    // The two pools are separate allocations; only the offsets into them can be equal.
    ASSERT_EQ(a.rows - got.rows, b.rows - want.rows) << where;
    for (int k = 0; k < kGroupBuckets; ++k) {
      ASSERT_EQ(a.bucket[k].row, b.bucket[k].row) << where << " bucket " << k;
      ASSERT_EQ(a.bucket[k].depth, b.bucket[k].depth) << where << " bucket " << k;
      for (int l = 0; l < kGroupLanes; ++l)
        ASSERT_EQ(a.base[k * kGroupLanes + l], b.base[k * kGroupLanes + l])
            << where << " bucket " << k << " lane " << l;
    }
    for (std::size_t i = 0; i < b.nrows * kGroupLanes; ++i)
      ASSERT_TRUE(same_bits(a.rows[i], b.rows[i]))
          << where << " row " << i / kGroupLanes << " lane " << i % kGroupLanes << ": " << a.rows[i]
          << " vs " << b.rows[i];
  }
}

// Both layouts of every group of `pairs`, each in a pool of `rows_per_group` rows per group
// (capacity: the pool's rows when given).
void expect_groups_agree(const PairTables& pairs, const std::string& label,
                         std::size_t capacity = 0) {
  GroupTables got, want;
  size_group_tables(pairs.npair, true, got, kGroupRowsMost);
  size_group_tables(pairs.npair, true, want, kGroupRowsMost);
  // Only the limit is lowered, after the pools have been allocated at full size. Both sides need
  // the same limit, or they would run out at different groups.
  if (capacity) got.row_capacity = want.row_capacity = capacity;
  // Groups are laid out in ascending order on both sides. The place in the pool depends on that
  // order, and expect_same_groups checks it.
  for (int q = 0; q < got.ngroup; ++q) {
    fill_group(pairs, q, got);
    plain_group(pairs, q, want);
  }
  expect_same_groups(got, want, label);
}

// ---- The engine's shape families ----------------------------------------------------------

// Every pair's tables and every group's layout of a case, against the plain formation; the
// mean curve's fitted values too.
void expect_case_tables_agree(const EngineCase& c, const std::string& label) {
  const EngineInput in = engine_input(c);
  PairSetup setup;
  form_pair_setup(in, setup);
  const PairInputs pin = pair_inputs(in, setup);
  const GridRows& rows = setup.tables.rows;
  const bool dense = needs_dense(c.M.data(), c.NM);
  for (int g = 0; g < kSlots; ++g)
    ASSERT_TRUE(same_bits(rows.fit_mean[std::size_t(g)], row_dot(rows, g, c.M.data(), c.NM, dense)))
        << label << " mean fit " << g;
  PairTables pairs;
  size_pair_tables(pin, pairs);
  PairScratch scratch;
  scratch.size(pin);
  for (int p = 0; p < pairs.npair; ++p) {
    // Pairs are filled one after another with the same scratch, so values left over from an
    // earlier pair would show up as a difference here.
    ensure_pair(pin, p, pairs, scratch);
    PlainPair want = plain_pair(pin, p);
    // With shared_fit one row of fitted values, that of the mean curve, serves every pair, so it
    // takes the place of the row plain_pair formed for this one.
    if (pairs.shared_fit) want.fit = rows.fit_mean;
    expect_same_pair(pairs, p, want, label);
    // A fatal assertion leaves only the helper it occurs in, so this loop has to check and stop by
    // itself.
    if (testing::Test::HasFatalFailure()) return;
  }
  expect_groups_agree(pairs, label);
}

class TablesOnShapes : public testing::TestWithParam<ShapeCase> {};

TEST_P(TablesOnShapes, EveryTableHasThePlainFormationsBits) {
  const ShapeCase& family = GetParam();
  for (int seed = 1; seed <= family.seeds; ++seed)
    for (bool reduced : {false, true}) {
      // The offsets keep the two variants on different seeds: seed 3 becomes 1003 for the full and
      // 2003 for the reduced case.
      const EngineCase c = random_case(family.shape, (reduced ? 2000 : 1000) + seed, reduced);
      // Without nodes there are no pairs and so nothing to compare.
      if (c.NQ == 0) continue;
      expect_case_tables_agree(c, std::string(family.name) + (reduced ? " reduced" : " full") +
                                      " seed " + std::to_string(seed));
      if (HasFatalFailure()) return;
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, TablesOnShapes, testing::ValuesIn(differential_shapes()),
                         [](const testing::TestParamInfo<ShapeCase>& info) {
                           return std::string(info.param.name);
                         });

// Coefficients that are not finite (dense products), huge ones, signed zeros and steep warps
// in the same tables.
TEST(TablesOnAwkwardInputs, NonFiniteCoefficientsAndSteepWarps) {
  // Five nodes per side give 25 pairs. Each case below is drawn anew from its own seed, so a value
  // planted for one does not carry over to the next.
  Shape shape;
  shape.NQ = 5;
  shape.NTH = 4;
  shape.warp = 3.0;
  EngineCase c = random_case(shape, 77, false);
  c.C[1] = kInf;  // one coefficient of C: every pair dense
  expect_case_tables_agree(c, "inf in C");
  c = random_case(shape, 78, false);
  c.M[2] = kNaN;  // the mean's coefficients too
  c.D[0] = -0.0;
  expect_case_tables_agree(c, "NaN in M");
  c = random_case(shape, 79, false);
  for (double& v : c.C) v *= 1e306;  // products that overflow
  c.M[0] = -0.0;
  expect_case_tables_agree(c, "huge C");
  c = random_case(shape, 80, true);
  c.THETA0[1] = 800.0;  // a mean knot gap of exp(800): knots that tie
  expect_case_tables_agree(c, "tied mean knots");
}

// ---- Hand-made rows ----------------------------------------------------------------------

constexpr double kLo = -0.7, kHi = 2.9;

double ramp(int i) { return kLo + (kHi - kLo) * (i / 499.0); }

// The smallest double whose bucket is at least k (1 <= k < kSearchBuckets) under `pairs`'
// buckets.
double bucket_edge(const PairTables& pairs, int k) {
  // The quotient is only a rounded guess. The first loop steps down until the value is below
  // bucket k, the second steps up to the first double inside it. This needs a positive
  // bucket_scale and a bucket_of that does not decrease.
  double t = pairs.bucket_lo + k / pairs.bucket_scale;
  while (bucket_of(pairs, t) >= k) t = std::nextafter(t, -kInf);
  while (bucket_of(pairs, t) < k) t = std::nextafter(t, kInf);
  return t;
}

struct HandRow {
  const char* name;
  // A plain function pointer, so the rows are lambdas without captures; the tables are passed only
  // for their bucket mapping.
  void (*fill)(const PairTables& pairs, double* w);  // the 500 tabulated values
};

template <class F>
void each(double* w, F f) {
  for (int i = 0; i < kWarpGrid; ++i) w[i] = f(i);
}

const HandRow kHandRows[] = {
    {"uniform", [](const PairTables&, double* w) { each(w, ramp); }},
    {"on_bucket_edges",
     [](const PairTables& pairs, double* w) {
       // Integer division: i = 0 gives bucket 1, i = 250 gives 256 and i = 499 gives 511. Since
       // 510 / 499 exceeds 1, no edge is used twice and a few are skipped.
       each(w, [&](int i) { return bucket_edge(pairs, 1 + (i * 510) / 499); });
     }},
    {"just_below_edges",
     [](const PairTables& pairs, double* w) {
       // One representable step below the edge, so each value belongs to the bucket before the one
       // whose edge it was made from.
       each(w,
            [&](int i) { return std::nextafter(bucket_edge(pairs, 1 + (i * 510) / 499), -kInf); });
     }},
    {"both_sides_of_edges",
     [](const PairTables& pairs, double* w) {
       each(w, [&](int i) {
         // Neighbours share an edge: i = 4 and i = 5 both use bucket 3, the first just below its
         // edge and the second on it.
         const double e = bucket_edge(pairs, 1 + i / 2);
         return i % 2 ? e : std::nextafter(e, -kInf);
       });
     }},
    {"tie_on_an_edge",
     [](const PairTables& pairs, double* w) {
       // The 300 values from i = 100 to 399 are equal, which puts them all into one bucket and
       // makes it very deep.
       each(w, [&](int i) { return i >= 100 && i < 400 ? bucket_edge(pairs, 200) : ramp(i); });
     }},
    {"steep_then_flat",
     [](const PairTables&, double* w) {
       each(w, [](int i) { return kLo + (kHi - kLo) * std::pow(i / 499.0, 3.0); });
     }},
    {"one_bucket",
     [](const PairTables&, double* w) { each(w, [](int i) { return 1.0 + i * 1e-6; }); }},
    {"ulp_steps",
     [](const PairTables&, double* w) {
       // Consecutive doubles: no two values are equal, yet each differs from the next by the least
       // amount possible.
       w[0] = 1.25;
       for (int i = 1; i < kWarpGrid; ++i) w[i] = std::nextafter(w[i - 1], kInf);
     }},
    {"beyond_both_ends",
     [](const PairTables&, double* w) {
       each(w, [](int i) { return kLo - 1.0 + (kHi - kLo + 2.0) * (i / 499.0); });
     }},
    {"all_below_lo",
     [](const PairTables&, double* w) { each(w, [](int i) { return -5.0 + i * 1e-3; }); }},
    {"all_above_hi",
     [](const PairTables&, double* w) { each(w, [](int i) { return 7.0 + i * 1e-3; }); }},
    {"largest_doubles",
     [](const PairTables&, double* w) {
       // The first ten and the last nine values are the extreme finite doubles, so the row still
       // has to count as monotone.
       const double big = std::numeric_limits<double>::max();
       each(w, [&](int i) { return i < 10 ? -big : i > 490 ? big : ramp(i); });
     }},
    {"signed_zeros",
     [](const PairTables&, double* w) {
       // -0.0 and 0.0 compare equal, so their alternation is no step down; the remaining values
       // start above 1 and keep the row ascending.
       each(w, [](int i) { return i < 250 ? (i % 2 ? -0.0 : 0.0) : ramp(i); });
     }},
    {"random_steps_some_zero",
     [](const PairTables&, double* w) {
       std::mt19937_64 rng(77);
       std::uniform_real_distribution<double> u(0.0, 1.0);
       w[0] = kLo;
       for (int i = 1; i < kWarpGrid; ++i)
         w[i] = w[i - 1] + (u(rng) < 0.3 ? 0.0 : 2.0 * (kHi - kLo) / 499.0 * u(rng));
     }},
    {"dip", [](const PairTables&,
               double* w) { each(w, [](int i) { return i < 250 ? ramp(i) : ramp(i - 100); }); }},
    {"nan_inside",
     [](const PairTables&, double* w) { each(w, [](int i) { return i == 7 ? kNaN : ramp(i); }); }},
    {"nan_first",
     [](const PairTables&, double* w) { each(w, [](int i) { return i == 0 ? kNaN : ramp(i); }); }},
    {"nan_last", [](const PairTables&,
                    double* w) { each(w, [](int i) { return i == 499 ? kNaN : ramp(i); }); }},
    {"inf_at_end", [](const PairTables&,
                      double* w) { each(w, [](int i) { return i == 499 ? kInf : ramp(i); }); }},
    {"minus_inf_first",
     [](const PairTables&, double* w) { each(w, [](int i) { return i == 0 ? -kInf : ramp(i); }); }},
    {"last_step_down",
     [](const PairTables&, double* w) {
       // Only the very last comparison fails, which catches a scan that stops one value short or
       // mishandles its tail.
       each(w, [](int i) { return i == 499 ? ramp(497) : ramp(i); });
     }},
};

// Pair tables of the hand-made rows (group buckets of `scale`), monotone flags and search
// tables from index_pair_row, fitted values random with some not finite.
void hand_tables(double scale, bool shared_fit, PairTables& pairs) {
  const int npair = int(std::size(kHandRows));
  pairs.npair = npair;
  pairs.wgrid = table_array<double>(std::size_t(npair) * kWarpStride);
  pairs.start = table_array<std::uint16_t>(std::size_t(npair) * kSearchBuckets);
  // The flags start uninitialized; index_pair_row in the loop below has to set each one before it
  // is read.
  pairs.monotone.reset(new unsigned char[std::size_t(npair)]);
  pairs.shared_fit = shared_fit;
  const std::size_t nfit = shared_fit ? 1 : std::size_t(npair);
  pairs.fit = table_array<double>(nfit * kSlots);
  pairs.bucket_lo = kLo;
  pairs.bucket_scale = scale;
  std::mt19937_64 rng(11);
  std::normal_distribution<double> normal(0.0, 3.0);
  // The special values fall on fixed positions: -0.0 at 1 and 84, -inf at 3 and 92, NaN at 5 and
  // 102. They test that fitted values are copied, not computed with.
  for (std::size_t i = 0; i < nfit * kSlots; ++i)
    pairs.fit[i] = i % 97 == 5 ? kNaN : i % 89 == 3 ? -kInf : i % 83 == 1 ? -0.0 : normal(rng);
  for (int p = 0; p < npair; ++p) {
    double* w = pairs.wgrid.get() + std::size_t(p) * kWarpStride;
    // the same rows under every scale: edges of the buckets that span the range
    PairTables range;
    // bucket_edge divides by the scale, so a scale of 0 could not be used to shape the rows; this
    // separate mapping avoids that.
    range.bucket_lo = kLo;
    range.bucket_scale = kSearchBuckets / (kHi - kLo);
    kHandRows[p].fill(range, w);
    for (int i = kWarpGrid; i < kWarpStride; ++i) w[i] = kInf;
    // Comes after the row and its +inf padding are in place, because the flag and the search table
    // are derived from them.
    index_pair_row(kLo, kHi, p, pairs);
  }
}

struct HandScale {
  const char* name;
  double scale;  // PairTables::bucket_scale
};

// GoogleTest finds this overload by argument lookup and prints the name instead of the raw bytes
// of the struct.
void PrintTo(const HandScale& c, std::ostream* os) { *os << c.name; }

class HandRows : public testing::TestWithParam<HandScale> {};

TEST_P(HandRows, MonotoneFlagsSearchTablesAndLayoutsHaveThePlainBits) {
  for (bool shared : {false, true}) {
    PairTables pairs;
    hand_tables(GetParam().scale, shared, pairs);
    const std::string label = std::string(GetParam().name) + (shared ? " shared fit" : "");
    int monotone = 0;
    for (int p = 0; p < pairs.npair; ++p) {
      const double* w = pairs.wgrid_of(p);
      // The expected flag and edges are worked out here from the row itself, since plain_pair
      // needs warp inputs that these rows do not have.
      bool want = std::isfinite(w[0]);
      for (int i = 1; i < kWarpGrid && want; ++i) want = std::isfinite(w[i]) && w[i - 1] <= w[i];
      ASSERT_EQ(pairs.monotone[std::size_t(p)] != 0, want) << label << " " << kHandRows[p].name;
      monotone += want;
      if (!want) continue;
      int i = 0;
      for (int k = 0; k < kSearchBuckets; ++k) {
        const double edge = kLo + (kHi - kLo) * (static_cast<double>(k) / kSearchBuckets);
        while (i < kWarpGrid && w[i] < edge) ++i;
        ASSERT_EQ(pairs.start[std::size_t(p) * kSearchBuckets + std::size_t(k)], i)
            << label << " " << kHandRows[p].name << " bucket " << k;
      }
    }
    // The seven are dip, the three NaN rows, the two with an infinity and last_step_down. A fixed
    // count also ensures that the search tables of the other 14 rows really were compared.
    EXPECT_EQ(monotone, int(std::size(kHandRows)) - 7) << label;
    ASSERT_EQ(group_count(pairs.npair), 3) << "the rows must fill two groups and part of a third";
    expect_groups_agree(pairs, label);
    if (HasFatalFailure()) return;
  }
}

// A pool with room for the first group only: the others get no vector lane in either layout.
TEST_P(HandRows, ExhaustedPoolLeavesTheSameGroupsToTheScalarPath) {
  PairTables pairs;
  hand_tables(GetParam().scale, false, pairs);
  GroupTables probe;
  size_group_tables(pairs.npair, true, probe, kGroupRowsMost);
  plain_group(pairs, 0, probe);
  // The probe measures group 0 alone. One row beyond its need leaves a single free row, while any
  // further group takes at least one row for each of its buckets and so cannot fit.
  expect_groups_agree(pairs, GetParam().name, probe.group(0).nrows + 1);
}

// By the formula in bucket_edge a bucket is 1 / scale wide. At 1e6 that is 1e-6, while neighbours
// in the uniform row are about 0.0072 apart, so they lie thousands of buckets from each other.
INSTANTIATE_TEST_SUITE_P(Buckets, HandRows,
                         testing::Values(HandScale{"range_buckets", kSearchBuckets / (kHi - kLo)},
                                         HandScale{"one_bucket_for_all", 0.0},
                                         HandScale{"narrow_buckets", 1e6},
                                         HandScale{"overflowing_scale", 1e308}),
                         [](const testing::TestParamInfo<HandScale>& info) {
                           return std::string(info.param.name);
                         });

// ---- Fitted values over every slot --------------------------------------------------------

// fit_rows against row_dot slot by slot, for orders 1-6 on 0-9 interior breakpoints, with
// random, signed-zero, huge and non-finite coefficients (a row whose products are all -0
// must still sum to +0).
TEST(FitRows, EverySlotHasTheRowProductsBits) {
  std::mt19937_64 rng(3);
  std::normal_distribution<double> normal(0.0, 1.0);
  for (int kord = 1; kord <= 6; ++kord)
    for (int nk : {0, 1, 4, 9}) {
      const double lo = -0.4, hi = 1.7;
      std::vector<double> brk(static_cast<std::size_t>(nk) + 2), tgrid(kWarpGrid);
      // Evenly spaced breakpoints with both ends included: nk = 1 gives -0.4, 0.65 and 1.7, and nk
      // = 0 just the two ends.
      for (int k = 0; k < nk + 2; ++k)
        brk[std::size_t(k)] = (k * (hi - lo)) * (1.0 / (nk + 1)) + lo;
      hwarp_grid(lo, hi, tgrid.data());
      // One coefficient per basis function: 9 interior breakpoints at order 6 make 15.
      const int nm = nk + kord;
      std::vector<double> M(static_cast<std::size_t>(nm));
      for (double& v : M) v = normal(rng);
      GridRows rows;
      build_grid_rows(tgrid.data(), hi, brk.data(), nk + 2, kord, M.data(), rows);
      const double huge = std::numeric_limits<double>::max();
      // Variant 0 keeps the random coefficients as drawn; each other number changes them in one
      // way. The rows are built once and serve all seven.
      for (int variant = 0; variant < 7; ++variant) {
        std::vector<double> coef(static_cast<std::size_t>(nm));
        for (double& v : coef) v = normal(rng);
        // Coefficients 0, 4 and 8 become -0.0 and 2 and 6 become 0.0, with ordinary values between
        // them.
        if (variant == 1)
          for (std::size_t i = 0; i < coef.size(); i += 2) coef[i] = i % 4 ? 0.0 : -0.0;
        // Coefficients above 1 in size overflow to an infinity here, the others stay finite but
        // huge, so both kinds can meet in one row.
        if (variant == 2)
          for (double& v : coef) v *= huge;
        if (variant == 3) coef[coef.size() / 2] = kNaN;
        if (variant == 4) coef.back() = -kInf;
        if (variant == 5) std::fill(coef.begin(), coef.end(), -0.0);  // every product -0 or +0
        if (variant == 6)
          for (std::size_t i = 0; i < coef.size(); ++i) coef[i] = i % 2 ? -0.0 : -std::abs(coef[i]);
        // The NaN fill exposes a slot that fit_rows leaves unwritten wherever the reference value
        // is not that same NaN.
        std::vector<double> fit(kSlots, kNaN);
        fit_rows(rows, coef.data(), nm, fit.data());
        const bool dense = needs_dense(coef.data(), nm);
        for (int g = 0; g < kSlots; ++g)
          ASSERT_TRUE(same_bits(fit[std::size_t(g)], row_dot(rows, g, coef.data(), nm, dense)))
              << "kord=" << kord << " nk=" << nk << " variant " << variant << " slot " << g;
      }
    }
}

}  // namespace
}  // namespace qs::test
