// Compiled once per Highway target (foreach_target); the dispatch part at the end once.
// Built with -ffp-contract=off: a product and the sum it feeds stay two roundings.

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "core/likelihood_kernel.cpp"
#include "core/likelihood_kernel.h"

#include <hwy/cache_control.h>
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

HWY_BEFORE_NAMESPACE();
namespace qs {
namespace HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

// Buckets of at most kShortDepth thresholds (most of them) take every step, with no loop on
// the depth: a step past the depth compares with a row of +inf (below no time, so nothing is
// blended or counted) and rereads fit(0).
constexpr std::uint32_t kShortDepth = 2;
constexpr double kInf = std::numeric_limits<double>::infinity();
alignas(64) constexpr double kNoThresholds[kGroupLanes] = {kInf, kInf, kInf, kInf,
                                                           kInf, kInf, kInf, kInf};

// Row of threshold c of a bucket at r (depth thresholds), or the row of +inf past them.
HWY_INLINE const double* ThresholdRow(const double* r, std::uint32_t depth, std::uint32_t c,
                                      const double* none) {
  return c < depth ? r + (2 * std::size_t(c) + 1) * kGroupLanes : none;
}

// Row of the fitted value above threshold c of a bucket at r, or its fit(0) row past them.
HWY_INLINE const double* FitRow(const double* r, std::uint32_t depth, std::uint32_t c) {
  return c < depth ? r + (2 * std::size_t(c) + 2) * kGroupLanes : r;
}

// Fitted values of the lanes l0.. of one observation (time tv) in bucket e: fit(0), then
// fit(c + 1) wherever thr(c) < t. The thresholds of a lane ascend, so the last blend that
// applies is at the lane's slot. none: kNoThresholds + l0.
template <class D>
HWY_INLINE hn::Vec<D> SelectFit(D d, const double* HWY_RESTRICT r, std::uint32_t depth,
                                hn::Vec<D> tv, const double* none) {
  auto y = hn::Load(d, r);
  if (depth <= kShortDepth) {
    for (std::uint32_t c = 0; c < kShortDepth; ++c) {
      y = hn::IfThenElse(hn::Lt(hn::Load(d, ThresholdRow(r, depth, c, none)), tv),
                         hn::Load(d, FitRow(r, depth, c)), y);
    }
    return y;
  }
  for (std::uint32_t c = 0; c < depth; ++c) {
    const auto thr = hn::Load(d, r + (2 * std::size_t(c) + 1) * kGroupLanes);
    y = hn::IfThenElse(hn::Lt(thr, tv), hn::Load(d, r + (2 * std::size_t(c) + 2) * kGroupLanes), y);
  }
  return y;
}

// Lanes in slices of Lanes(d); per slice and curve one sum, in observation order.
void GroupSums(const GroupLayout& g, const RunObservations& run, double* ss) {
  const hn::CappedTag<double, kGroupLanes> d;
  const std::size_t N = hn::Lanes(d);
  for (std::size_t l0 = 0; l0 < kGroupLanes; l0 += N) {
    const double* HWY_RESTRICT rows = g.rows + l0;
    for (int k = 0; k < run.ncurves; ++k) {
      auto acc = hn::Zero(d);
      for (std::uint32_t j = run.start[k]; j < run.start[k + 1]; ++j) {
        const GroupBucket e = g.bucket[run.bucket[j]];
        const auto y = SelectFit(d, rows + std::size_t(e.row) * kGroupLanes, e.depth,
                                 hn::Set(d, run.t[j]), kNoThresholds + l0);
        const auto r = hn::Sub(hn::Set(d, run.x[j]), y);
        acc = hn::Add(acc, hn::Mul(r, r));
      }
      hn::StoreU(acc, d, ss + std::size_t(k) * kGroupLanes + l0);
    }
  }
}

// Observations ahead whose rows the gathering prefetches, and the rows prefetched: those of
// a bucket of kShortDepth thresholds (whatever the bucket's depth: no branch on it).
constexpr std::size_t kGatherAhead = 6;
constexpr std::size_t kGatherRowsAhead = 2 * kShortDepth + 1;

// One step of the registration of one observation (time tv) for the lanes of a slice: where
// the threshold thr is below the time, the fitted value above it and one more in the count s
// (a true mask is -1 in every bit).
template <class D, class DI>
HWY_INLINE void SlotFitStep(D d, DI di, const double* HWY_RESTRICT thr,
                            const double* HWY_RESTRICT fit, hn::Vec<D> tv, hn::Vec<DI>& s,
                            hn::Vec<D>& y) {
  const auto m = hn::Lt(hn::Load(d, thr), tv);
  y = hn::IfThenElse(m, hn::Load(d, fit), y);
  s = hn::Sub(s, hn::VecFromMask(di, hn::RebindMask(di, m)));
}

// The registration of one observation for a slice of lanes: 2 s at `at` and w (x - y) at
// `wr`.
template <class D, class DI>
HWY_INLINE void StoreSlotSums(D d, DI di, hn::Vec<DI> s, hn::Vec<D> y, hn::Vec<D> xv,
                              const double* HWY_RESTRICT w, std::int64_t* HWY_RESTRICT at,
                              double* HWY_RESTRICT wr) {
  hn::Store(hn::Add(s, s), di, at);
  hn::Store(hn::Mul(hn::Load(d, w), hn::Sub(xv, y)), d, wr);
}

// Per observation and slice of Lanes(d) lanes: the slot g (the bucket's base plus the count of
// thresholds below the time) stored as 2 g, and the fitted value y there (the blends of
// SelectFit), giving w (x - y).
void GroupGather(const GroupLayout& g, const double* w, const double* t, const double* x,
                 const std::uint16_t* bucket, std::size_t n, std::size_t ahead, GatherBlock& out) {
  constexpr std::size_t G = kGroupLanes;
  const hn::CappedTag<double, kGroupLanes> d;
  const hn::Rebind<std::int64_t, decltype(d)> di;
  const hn::Rebind<std::int32_t, decltype(d)> d32;
  const hn::Rebind<std::uint16_t, decltype(d)> du;
  const std::size_t N = hn::Lanes(d);
  for (std::size_t j = 0; j < n; ++j) {
    // The rows of a later observation's bucket on their way from the outer caches (a kept
    // curve reads only the rows of its own times, seldom hot).
    if (j + kGatherAhead < ahead) {
      const double* p = g.rows + std::size_t(g.bucket[bucket[j + kGatherAhead]].row) * G;
      for (std::size_t c = 0; c < kGatherRowsAhead; ++c) hwy::Prefetch(p + c * G);
    }
    const GroupBucket e = g.bucket[bucket[j]];
    const double* r = g.rows + std::size_t(e.row) * G;
    const std::uint16_t* base = g.base + std::size_t(bucket[j]) * G;
    const auto tv = hn::Set(d, t[j]);
    const auto xv = hn::Set(d, x[j]);
    if (e.depth <= kShortDepth) {
      // Both steps; a step past the depth compares with +inf and rereads fit(0).
      const double* thr0 = ThresholdRow(r, e.depth, 0, kNoThresholds);
      const double* fit1 = FitRow(r, e.depth, 0);
      const double* thr1 = ThresholdRow(r, e.depth, 1, kNoThresholds);
      const double* fit2 = FitRow(r, e.depth, 1);
      for (std::size_t l0 = 0; l0 < G; l0 += N) {
        auto s = hn::PromoteTo(di, hn::PromoteTo(d32, hn::LoadU(du, base + l0)));
        auto y = hn::Load(d, r + l0);
        SlotFitStep(d, di, thr0 + l0, fit1 + l0, tv, s, y);
        SlotFitStep(d, di, thr1 + l0, fit2 + l0, tv, s, y);
        StoreSlotSums(d, di, s, y, xv, w + l0, out.at[j] + l0, out.wr[j] + l0);
      }
    } else {
      for (std::size_t l0 = 0; l0 < G; l0 += N) {
        auto s = hn::PromoteTo(di, hn::PromoteTo(d32, hn::LoadU(du, base + l0)));
        auto y = hn::Load(d, r + l0);
        for (std::size_t c = 0; c < e.depth; ++c)
          SlotFitStep(d, di, r + (2 * c + 1) * G + l0, r + (2 * c + 2) * G + l0, tv, s, y);
        StoreSlotSums(d, di, s, y, xv, w + l0, out.at[j] + l0, out.wr[j] + l0);
      }
    }
  }
}

LikelihoodKernel Kernel() {
  LikelihoodKernel k;
  k.target = HWY_TARGET;
  k.name = hwy::TargetName(HWY_TARGET);
#if HWY_TARGET != HWY_SCALAR && HWY_TARGET != HWY_EMU128
  k.sums = &GroupSums;
  k.gather = &GroupGather;
#else
  k.target = 0;
  k.name = "scalar";
#endif
  return k;
}

}  // namespace HWY_NAMESPACE
}  // namespace qs
HWY_AFTER_NAMESPACE();

#if HWY_ONCE

#include <algorithm>
#include <iterator>

namespace qs {

HWY_EXPORT(Kernel);

LikelihoodKernel best_likelihood_kernel() {
  const std::vector<LikelihoodKernel> all = likelihood_kernels();
  return all.front();
}

// The export table holds one entry per target built (null for the others); an entry is
// usable when the processor supports its target.
std::vector<LikelihoodKernel> likelihood_kernels() {
  const std::int64_t supported = hwy::SupportedTargets();
  std::vector<LikelihoodKernel> found;
  const auto& table = HWY_DISPATCH_TABLE(Kernel);
  // With several targets, entry 0 is Highway's first-call initialiser.
  for (std::size_t i = std::size(table) > 1 ? 1 : 0; i < std::size(table); ++i) {
    if (table[i] == nullptr) continue;
    const LikelihoodKernel k = table[i]();
    if (!k.vector() || (k.target & supported) == 0) continue;
    if (std::none_of(found.begin(), found.end(),
                     [&](const LikelihoodKernel& f) { return f.target == k.target; }))
      found.push_back(k);
  }
  // Highway numbers better targets with lower bits.
  std::sort(found.begin(), found.end(), [](const LikelihoodKernel& a, const LikelihoodKernel& b) {
    return a.target < b.target;
  });
  found.push_back(LikelihoodKernel{});
  return found;
}

void pair_sums_scalar(const PairTables& pairs, int p, const RunObservations& run, double* ss,
                      std::size_t ss_stride) {
  const double* fit = pairs.fit_of(p);
  for (int k = 0; k < run.ncurves; ++k) {
    double s = 0.0;
    for (std::uint32_t j = run.start[k]; j < run.start[k + 1]; ++j) {
      const double r = run.x[j] - fit[register_slot(pairs, p, run.t[j], run.bucket[j])];
      s += r * r;
    }
    ss[std::size_t(k) * ss_stride] = s;
  }
}

void group_sums(const LikelihoodKernel& kernel, const PairTables& pairs, const GroupTables& groups,
                int q, const RunObservations& run, double* lane_ss) {
  const int p0 = q * kGroupLanes;
  const int n = std::min(kGroupLanes, pairs.npair - p0);
  unsigned covered = 0;
  if (kernel.vector() && groups.group(q).vector_lanes != 0) {
    const GroupLayout& g = groups.group(q);
    kernel.sums(g, run, lane_ss);
    covered = g.vector_lanes;
  }
  for (int l = 0; l < n; ++l)
    if (!((covered >> l) & 1u)) pair_sums_scalar(pairs, p0 + l, run, lane_ss + l, kGroupLanes);
}

}  // namespace qs

#endif  // HWY_ONCE
