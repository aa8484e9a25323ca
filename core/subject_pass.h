#pragma once
// Both passes for a run of consecutive subjects, given the pair tables: each subject's
// likelihood LIK(s), its subject-level moments EU(s, :) and EUU(:, :, s), its curves' EV(c, :)
// and EVV(:, :, c), and the run's share of the data-wide sums gathered per registered value
// (ChunkSums).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/grid_rows.h"
#include "core/pair_tables.h"

namespace qs {

// Observations o..o+n-1 of T and X; P = (sqrt(SE^2 6.283185308))^n by repeated product.
struct CurveSpan {
  std::size_t o;
  int n;
  double P;
};

// Curves c0..c0+ncurves-1, owning observations o0..o0+nobs-1.
struct SubjectSpan {
  int c0;
  int ncurves;
  std::size_t o0;
  std::size_t nobs;
};

// Read-only data of the passes and the per-subject / per-curve outputs they write.
// U(i, a) = U[a ldu + i] (RU rows used), V(i, b) = V[b ldv + i] (RV rows used).
// EU: NS x RU, EV: NCV x RV, EUU: RU x RU x NS, EVV: RV x RV x NCV, all zero on entry.
struct PassData {
  const double* T;
  const double* X;
  const double* U;
  int ldu, RU;
  const double* V;
  int ldv, RV;
  int NQ, NS, NCV;
  double SE2;
  bool per_b;       // gather per curve node too (KD > 0)
  int NTH, KC, KD;  // the amplitude scores are rows NTH.. of U (KC of them) and V (KD)
  const PairInputs* pair_inputs;  // what a pair's tables are built from
  PairTables* pairs;              // each pair built on first use (ensure_pair)
  const SubjectSpan* subjects;
  const CurveSpan* curves;
  double* LIK;
  double* EU;
  double* EV;
  double* EUU;
  double* EVV;
};

// Data-wide sums of a run of subjects, per registered value g (kSlots per node):
// ga(a, g) = sum of w_cab over observations registered to g under pairs (a, .), ha(a, g) the
// same sum of w_cab (x - yhat_ab(g)); gb, hb likewise per curve node b (only when per_b).
// srss = sum of w_cab ss_cab; nonfinite: some weight of a counted (a, c, b) was not finite.
struct ChunkSums {
  std::vector<double> ga, ha, gb, hb;
  double srss = 0.0;
  bool nonfinite = false;

  void size(int NQ, bool per_b);
  void clear();
  void add(const ChunkSums& other);  // this += other, element by element
};

// Working arrays of one thread, sized once for the largest run of subjects (max_curves,
// max_obs: its curves and observations).
struct SubjectScratch {
  std::vector<double> f, ss, lc, pi, wc, w;
  std::vector<double> rowmax, colmax, qa, qb, cuta, cutb;  // the weight cut, per score
  std::vector<std::uint16_t> bucket;  // search bucket of each observation of the run
  PairScratch pair;
  std::vector<std::uint16_t> slot;  // cached registrations, pair-major (when they fit)
  std::size_t slot_capacity = 0;

  void size(const PairInputs& in, int max_curves, std::size_t max_obs);
};

// Registrations are cached between the two passes when obs x NQ^2 of a run of subjects fits
// this many slots.
inline constexpr std::size_t kSlotCacheEntries = std::size_t(1) << 17;

// Runs both passes for the consecutive subjects s_begin..s_end-1 (the likelihood pass over
// all their curves together) and adds their data-wide sums to `sums`. `scratch` must be
// sized for their total curves and observations.
void run_subjects(const PassData& d, int s_begin, int s_end, SubjectScratch& scratch,
                  ChunkSums& sums);

}  // namespace qs
