#pragma once
// The likelihood pass's inner loop, the sums of squares of a group of node pairs over the
// curves of a run of subjects, in one vector kernel per instruction set the library is built
// for (Highway targets), chosen at run time from what the processor supports. Where no
// vector kernel runs, the scalar path (register_slot and a sequential sum, one pair at a time)
// does the same work. Both give the same bits: each pair's sum is formed in observation order
// with a rounded product and a rounded sum per observation.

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
// For the n observations t, bucket (the same registration): slot[j kGroupLanes + l] = the slot
// of t_j under lane l, base(bucket_j, l) + the number of lane l's thresholds below t_j in its
// bucket (kept as a double); its fitted value is the pair's fit there.
using GroupSelectFn = void (*)(const GroupLayout& g, const double* t, const std::uint16_t* bucket,
                               std::size_t n, double* slot);

struct LikelihoodKernel {
  std::int64_t target = 0;  // Highway target bit; 0 for the scalar path
  const char* name = "scalar";
  GroupSumsFn sums = nullptr;  // null for the scalar path
  GroupSelectFn select = nullptr;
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
