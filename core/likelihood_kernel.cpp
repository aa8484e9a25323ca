// Compiled once per Highway target (foreach_target); the dispatch part at the end once.
// Built with -ffp-contract=off: a product and the sum it feeds stay two roundings.

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "core/likelihood_kernel.cpp"
#include "core/likelihood_kernel.h"

#include <hwy/cache_control.h>
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <algorithm>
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

// Fitted values of the lanes l0.. of one observation (time tv) in bucket e: fit(0), then
// fit(c + 1) wherever thr(c) < t. The thresholds of a lane ascend, so the last blend that
// applies is at the lane's slot. none: kNoThresholds + l0.
template <class D>
HWY_INLINE hn::Vec<D> SelectFit(D d, const double* HWY_RESTRICT r, std::uint32_t depth,
                                hn::Vec<D> tv, const double* none) {
  auto y = hn::Load(d, r);
  if (depth <= kShortDepth) {
    for (std::uint32_t c = 0; c < kShortDepth; ++c) {
      const double* fit = c < depth ? r + (2 * std::size_t(c) + 2) * kGroupLanes : r;
      y = hn::IfThenElse(hn::Lt(hn::Load(d, ThresholdRow(r, depth, c, none)), tv),
                         hn::Load(d, fit), y);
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

// Observations ahead whose rows the selection prefetches.
constexpr std::size_t kSelectAhead = 6;

// Only the threshold rows (2 c + 1) are read: the bucket's base plus the count of thresholds
// below the time is the slot.
void GroupSelect(const GroupLayout& g, const double* t, const std::uint16_t* bucket, std::size_t n,
                 double* slot) {
  const hn::CappedTag<double, kGroupLanes> d;
  const hn::Rebind<std::int32_t, decltype(d)> di;
  const hn::Rebind<std::uint16_t, decltype(d)> du;
  const std::size_t N = hn::Lanes(d);
  const auto one = hn::Set(d, 1.0);
  for (std::size_t l0 = 0; l0 < kGroupLanes; l0 += N)
    for (std::size_t j = 0; j < n; ++j) {
      // The rows of a later observation's bucket on their way from the outer caches (a kept
      // curve reads only the rows of its own times, seldom hot).
      if (j + kSelectAhead < n) {
        const GroupBucket f = g.bucket[bucket[j + kSelectAhead]];
        const double* p = g.rows + l0 + std::size_t(f.row) * kGroupLanes;
        for (std::uint32_t c = 0; c < std::min<std::uint32_t>(f.depth, 2); ++c)
          hwy::Prefetch(p + (2 * c + 1) * kGroupLanes);
      }
      const GroupBucket e = g.bucket[bucket[j]];
      const double* HWY_RESTRICT r = g.rows + l0 + std::size_t(e.row) * kGroupLanes;
      const auto tv = hn::Set(d, t[j]);
      auto s = hn::PromoteTo(
          d, hn::PromoteTo(di, hn::LoadU(du, g.base + std::size_t(bucket[j]) * kGroupLanes + l0)));
      if (e.depth <= kShortDepth) {
        for (std::uint32_t c = 0; c < kShortDepth; ++c) {
          const double* thr = ThresholdRow(r, e.depth, c, kNoThresholds + l0);
          s = hn::Add(s, hn::IfThenElseZero(hn::Lt(hn::Load(d, thr), tv), one));
        }
      } else {
        for (std::uint32_t c = 0; c < e.depth; ++c) {
          const auto m = hn::Lt(hn::Load(d, r + (2 * std::size_t(c) + 1) * kGroupLanes), tv);
          s = hn::Add(s, hn::IfThenElseZero(m, one));
        }
      }
      hn::StoreU(s, d, slot + j * kGroupLanes + l0);
    }
}

LikelihoodKernel Kernel() {
  LikelihoodKernel k;
  k.target = HWY_TARGET;
  k.name = hwy::TargetName(HWY_TARGET);
#if HWY_TARGET != HWY_SCALAR && HWY_TARGET != HWY_EMU128
  k.sums = &GroupSums;
  k.select = &GroupSelect;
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
