#pragma once
// The gathering of a chunk: for every (curve, node pair) the cut kept, the posterior weight w
// and the weighted residuals w (x - yhat) of the curve's observations summed per registered
// value into the rows of the subject node (and of the curve node when KD > 0), a group of pairs
// at a time so that the group's tables stay in cache while every kept curve is summed under it.

#include <cstddef>

#include "core/subject_pass.h"

namespace qs {

// The kept (curve, pair) combinations of the run's curves k_begin..k_end-1 (the run's curves
// from curves[0], its observations from o0; weights and kept marks in `scratch`) added to
// `sums`, in an order fixed by the chunk alone.
void gather_kept_curves(const PassData& d, int k_begin, int k_end, std::size_t o0,
                        const CurveSpan* curves, SubjectScratch& scratch, ChunkSums& sums);

}  // namespace qs
