#pragma once
// The likelihood pass's inner loop, the sums of squares of a group of node pairs over the
// curves of a run of subjects, and the gathering's registration of a kept curve under a
// group, in one vector kernel per instruction set the library is built for (Highway
// targets), chosen at run time from what the processor supports. Where no vector kernel runs,
// the scalar path (register_slot and a sequential sum, one pair at a time) does the same work.
// Both give the same bits: each pair's sum is formed in observation order with a rounded
// product and a rounded sum per observation, and a registered time has the same slot and
// fitted value.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/pair_group_tables.h"
#include "core/pair_tables.h"

namespace qs {

// Observations of curve k of a run are start[k]..start[k+1]-1 of the run's arrays t, x and
// bucket (group_bucket_of each time).
struct RunObservations {
  const double* t;
  const double* x;
  const std::uint16_t* bucket;
  const std::uint32_t* start;  // ncurves + 1 offsets
  int ncurves;
};

// ss(l, k) = ss[k kGroupLanes + l] = sum_j (x_j - y_jl)^2 over curve k's observations in order,
// y_jl the fitted value at the slot of t_j under lane l's pair. Lanes outside the group's
// vector_lanes get unspecified values.
using GroupSumsFn = void (*)(const GroupLayout& g, const RunObservations& run, double* ss);

// Observations the gathering registers at once.
inline constexpr int kGatherBlock = 16;

// The gathering's registration of a block of observations j under a group's lanes l: at(j, l)
// = 2 g, g the slot of t_j under lane l (where its pair of sums lies in a row of kSlots (weight,
// weighted residual) pairs), and wr(j, l) = w_l (x_j - fit_l(g)).
struct GatherBlock {
  alignas(64) std::int64_t at[kGatherBlock][kGroupLanes];
  alignas(64) double wr[kGatherBlock][kGroupLanes];
};

// For n <= kGatherBlock observations t, x, bucket (the same registration as GroupSumsFn) and
// the lanes' weights w (kGroupLanes, 64-byte aligned): `out` for every lane of the group's
// vector_lanes, g = base(bucket_j, l) + the number of lane l's thresholds below t_j and its
// fitted value the layout's (the pair's fit there); other lanes unspecified. bucket holds
// `ahead` >= n observations (the curve's rest), whose rows the kernel may prefetch.
using GroupGatherFn = void (*)(const GroupLayout& g, const double* w, const double* t,
                               const double* x, const std::uint16_t* bucket, std::size_t n,
                               std::size_t ahead, GatherBlock& out);

struct LikelihoodKernel {
  std::int64_t target = 0;  // Highway target bit; 0 for the scalar path
  const char* name = "scalar";
  GroupSumsFn sums = nullptr;      // null for the scalar path
  GroupGatherFn gather = nullptr;  // null for the scalar path
  bool vector() const { return sums != nullptr; }
};

// The kernel of the best instruction set that this processor supports (as Highway reports
// it) and the library was built for; the scalar path when there is none.
LikelihoodKernel best_likelihood_kernel();

// Every kernel this processor can run, the best first and the scalar path last.
std::vector<LikelihoodKernel> likelihood_kernels();

// The scalar path's sums for one pair p: ss[k] = sum_j (x_j - fit_p(g_j))^2, g_j =
// register_slot(p, t_j, k_j), k_j the search bucket (group_bucket_of gives the same slots).
void pair_sums_scalar(const PairTables& pairs, int p, const RunObservations& run, double* ss,
                      std::size_t ss_stride);

// The sums of group q's pairs: lane_ss[k kGroupLanes + l] for pair q kGroupLanes + l, by the
// vector kernel where the layout covers the lane and by the scalar path otherwise (every lane
// when the kernel is the scalar path). Lanes past the last pair are left unspecified.
void group_sums(const LikelihoodKernel& kernel, const PairTables& pairs, const GroupTables& groups,
                int q, const RunObservations& run, double* lane_ss);

}  // namespace qs
