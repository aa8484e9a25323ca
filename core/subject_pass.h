#pragma once
// Both passes for a run of consecutive subjects, given the pair tables: each subject's
// likelihood LIK(s), its subject-level moments EU(s, :) and EUU(:, :, s), its curves' EV(c, :)
// and EVV(:, :, c), and the run's share of the data-wide sums gathered per registered value
// (ChunkSums). Phases: the likelihood pass (ss and f per curve and node pair, by groups of
// pairs) of a run of subjects (run_likelihoods); then for each chunk of subjects in the run
// (run_sums) likelihoods and weights per subject, per curve the cut and the curve moments,
// the subject moments, and last the gathering of the chunk's curves, pair by pair.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/density.h"
#include "core/grid_rows.h"
#include "core/likelihood_kernel.h"
#include "core/node_matrix.h"
#include "core/pair_tables.h"
#include "core/weight_cut.h"

namespace qs {

// Observations o..o+n-1 of T and X; normaliser = (sqrt(SE^2 kTwoPi))^n (density_normaliser),
// or on the log scale its logarithm (log_density_normaliser).
struct CurveSpan {
  std::size_t o = 0;
  int n = 0;
  double normaliser = 1.0;
};

// Curves c0..c0+ncurves-1, owning observations o0..o0+nobs-1.
struct SubjectSpan {
  int c0 = 0;
  int ncurves = 0;
  std::size_t o0 = 0;
  std::size_t nobs = 0;
};

// Read-only data of the passes and the per-subject / per-curve outputs they write.
// U, V: the node matrices (NQ = U.cols nodes; the amplitude scores are rows NTH.. of U (KC of
// them) and of V (KD)). EU: NS x U.rows, EV: NCV x V.rows, EUU: U.rows^2 x NS,
// EVV: V.rows^2 x NCV, all zero on entry.
struct PassData {
  const double* T = nullptr;
  const double* X = nullptr;
  NodeMatrix U, V;
  int NS = 0, NCV = 0;
  double SE2 = 0.0;
  Scale scale = Scale::natural;  // log: log-densities, LOGLIK in LIK, log_weights
  double log_nq = 0.0;           // log NQ (log scale)
  int NTH = 0, KC = 0, KD = 0;
  const ScoreSizes* score_sizes = nullptr;   // of the weight cut, once per call
  const PairInputs* pair_inputs = nullptr;   // what a pair's tables are built from
  PairTables* pairs = nullptr;               // built on first use, a group of pairs at a time
  GroupTables* groups = nullptr;             // (try_build_group), laid out for a vector kernel
  const LikelihoodKernel* kernel = nullptr;  // of the likelihood pass
  const SubjectSpan* subjects = nullptr;
  const CurveSpan* curves = nullptr;
  double* LIK = nullptr;
  double* EU = nullptr;
  double* EV = nullptr;
  double* EUU = nullptr;
  double* EVV = nullptr;
};

// Data-wide sums of a run of subjects, per registered value g (kSlots per node), node-major,
// the two sums of a node and value side by side: u(a, g, 0) = sum of w_cab over the
// observations registered to g under pairs (a, .), u(a, g, 1) the same sum of w_cab (x -
// yhat_ab(g)); v likewise per curve node b (only when KD > 0, for the SBBD and SBRD sums).
// srss = sum of w_cab ss_cab; nonfinite: some weight of a counted (a, c, b) was not finite.
inline constexpr std::size_t kSumsPerSlot = 2;  // weight, weighted residual

struct ChunkSums {
  std::vector<double> u, v;  // NQ x kSlots x kSumsPerSlot
  double srss = 0.0;
  bool nonfinite = false;

  void size(int NQ, bool per_curve_node);
  static double bytes(int NQ, bool per_curve_node);  // what size() allocates
  bool sized() const { return !u.empty(); }
  // u and v += other's element by element, and other's left all zero, ready for the next
  // chunk: one pass over both instead of an add and a clear. srss and nonfinite are a chunk's
  // own (the caller adds srss in chunk order), so they are left as they are.
  void fold(ChunkSums& other);
};

// Working arrays of one thread, sized once for the largest run of subjects (max_curves,
// max_obs: its curves and observations). Per run, curve-major with an NQ x NQ block per
// curve (a-major): ss(k, a, b), and weight(k, a, b) = f (log f on the log scale) from the
// likelihood pass, replaced by w_cab by the weights of its subject, and kept(k, a, b) (the cut
// keeps the pair for the gathering). Per (k, a): curve_lik = LC(k, a) (log LC) and counted
// (the weights of (a, c) enter the sums); per curve: curve_counted (some (a, c) is counted).
struct SubjectScratch {
  std::vector<double> weight, ss, curve_lik;
  std::vector<unsigned char> counted, curve_counted, kept;
  std::vector<double> node_lik;           // Pi(a) = prod_k LC(k, a) of the current subject
  std::vector<double> node_weight;        // Pi(a) / NQ: w_sa = node_weight(a) / LIK (log: w_sa)
  std::vector<double> curve_node_weight;  // W(b) = sum_a w_cab of the current curve
  CutScratch cut;
  std::vector<std::uint16_t> bucket;       // group_bucket_of each observation of the run
  std::vector<std::uint32_t> curve_start;  // first observation of each curve of the run, then nobs
  std::vector<double> lane_ss;             // one group's sums: curve-major, kGroupLanes each
  std::vector<int> pending;                // groups of the likelihood pass not yet summed
  PairScratch pair;

  void size(const PairInputs& in, int max_curves, std::size_t max_obs);
  // What size() allocates.
  static double bytes(const PairInputs& in, int max_curves, std::size_t max_obs);
};

// The likelihood pass of a run of consecutive subjects s_begin..s_end-1 (all their curves
// together, each group of pairs' tables read once): ss and f of every curve and node pair
// into `scratch`, which must be sized for their total curves and observations.
void run_likelihoods(const PassData& d, int s_begin, int s_end, SubjectScratch& scratch);

// The rest of both passes for the subjects s_begin..s_end-1 of the run that run_likelihoods
// last did, which starts at subject run_begin: their likelihoods and moments, and their
// data-wide sums added to `sums` (gathered pair by pair over their curves).
void run_sums(const PassData& d, int run_begin, int s_begin, int s_end, SubjectScratch& scratch,
              ChunkSums& sums);

}  // namespace qs
