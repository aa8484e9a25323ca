#pragma once
// The gathering of a chunk: for every (curve, node pair) the cut kept, the posterior weight w
// and the weighted residuals w (x - yhat) of the curve's observations summed per registered
// value into the rows of the subject node (and of the curve node when KD > 0), a group of pairs
// at a time so that the group's tables stay in cache while every kept curve is summed under it.

#include <cstddef>
#include <cstdint>

#include "core/likelihood_kernel.h"
#include "core/pair_group_tables.h"
#include "core/pair_tables.h"
#include "core/subject_pass.h"

namespace qs {

// The kept (curve, pair) combinations of the run's curves k_begin..k_end-1 (the run's curves
// from curves[0], its observations from o0; weights and kept marks in `scratch`) added to
// `sums`, in an order fixed by the chunk alone.
void gather_kept_curves(const PassData& d, int k_begin, int k_end, std::size_t o0,
                        const CurveSpan* curves, SubjectScratch& scratch, ChunkSums& sums);

// Destinations of the gathering of one curve under a group: per lane l its weight w[l] and its
// rows u[l] and v[l] of kSlots (weight, weighted residual) pairs (slot g at 2 g); v unused
// without has_v. Only the lanes in `kept` are added to.
struct GatherLanes {
  unsigned kept = 0;
  alignas(64) double w[kGroupLanes] = {};
  double* u[kGroupLanes] = {};
  double* v[kGroupLanes] = {};
  bool has_v = false;
};

// One curve's n observations t, x, bucket (group_bucket_of each time) under the kept lanes of
// group q: for each kept lane l (pair p = q kGroupLanes + l) and observation j, (w_l, w_l (x_j -
// fit_p(g))) added to lanes.u[l] (and lanes.v[l]) at the pair's slot g of t_j. The slots and
// fitted values come from the kernel's gathering where the group's layout covers the lane and
// from the scalar path (register_slot) otherwise; the order of the additions is the same
// either way: in blocks of kGatherBlock observations, within a block lane by lane, within a
// lane in observation order.
void gather_curve(const LikelihoodKernel& kernel, const PairTables& pairs,
                  const GroupTables& groups, int q, const GatherLanes& lanes, const double* t,
                  const double* x, const std::uint16_t* bucket, int n);

}  // namespace qs
