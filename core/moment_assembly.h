#pragma once
// The data-wide basis sums from the per-registered-value sums of all subjects.

#include "core/grid_rows.h"
#include "core/subject_pass.h"

namespace qs {

// What the assembly reads: U(i, a) = U[a ldu + i], V(i, b) = V[b ldv + i]; the amplitude
// scores are rows NTH..NTH+KC-1 of U and NTH..NTH+KD-1 of V.
struct AssemblyInputs {
  const double* U;
  int ldu;
  const double* V;
  int ldv;
  int NQ, NTH, KC, KD, NM;
};

// With G = sum_a ga(a, .), H = sum_a ha(a, .) and row(g) the basis row at registered value g:
//   SBB = sum_g G(g) row row',  SBX = sum_g (H(g) + (row . M)(g) G(g)) row,
//   SBBC(:, :, k) = sum_g (sum_a U(NTH+k, a)^2 ga(a, g)) row row',
//   SBRC(:, k) = sum_g (sum_a U(NTH+k, a) ha(a, g)) row, SBBD / SBRD likewise with V, gb, hb.
// SBB, SBBC, SBBD: NM x NM (x KC, x KD); SBX: NM; SBRC: NM x KC; SBRD: NM x KD; all written
// (not accumulated). An output that holds a non-finite value, or whose sums received a
// non-finite weight, is NaN throughout (as the dense products of the passes would give).
void assemble_basis_sums(const GridRows& rows, const ChunkSums& total, const AssemblyInputs& in,
                         double* SBB, double* SBX, double* SBBC, double* SBRC, double* SBBD,
                         double* SBRD);

}  // namespace qs
