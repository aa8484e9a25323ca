#pragma once
// The data-wide outputs from the folded sums of all subjects: the basis sums from the sums
// per registered value, SRSS, and SUU, SVV from the per-subject and per-curve moments.

#include <cstddef>

#include "core/engine.h"
#include "core/grid_rows.h"
#include "core/node_matrix.h"
#include "core/subject_pass.h"

namespace qs {

// What the assembly reads: the node matrices (NQ = U.cols; the amplitude scores are rows
// NTH..NTH+KC-1 of U and NTH..NTH+KD-1 of V) and the number of basis functions NM.
struct AssemblyInputs {
  NodeMatrix U, V;
  int NTH = 0, KC = 0, KD = 0, NM = 0;
};

// With G = sum_a u(a, ., 0), H = sum_a u(a, ., 1) (the sums of ChunkSums) and row(g) the
// basis row at registered value g:
//   SBB = sum_g G(g) row row',  SBX = sum_g (H(g) + (row . M)(g) G(g)) row,
//   SBBC(:, :, k) = sum_g (sum_a U(NTH+k, a)^2 u(a, g, 0)) row row',
//   SBRC(:, k) = sum_g (sum_a U(NTH+k, a) u(a, g, 1)) row, SBBD / SBRD likewise with V and v.
// SBB, SBBC, SBBD: NM x NM (x KC, x KD); SBX: NM; SBRC: NM x KC; SBRD: NM x KD; all written
// (not accumulated). An output that holds a non-finite value, or whose sums received a
// non-finite weight, is NaN throughout (as the dense products of the passes would give).
void assemble_basis_sums(const GridRows& rows, const ChunkSums& total, const AssemblyInputs& in,
                         double* SBB, double* SBX, double* SBBC, double* SBRC, double* SBBD,
                         double* SBRD);

// Every data-wide output, the others being zero on entry: SRSS = srss (NaN when a weight was
// not finite) and the basis sums when any of the call's curves was visited (`visited` of
// them, rows built), SUU = sum over the NS subjects of EUU(:, :, s), SVV = sum over the
// visited curves of EVV(:, :, c), in order.
void assemble_outputs(const GridRows& rows, const ChunkSums& total, const AssemblyInputs& in,
                      int NS, std::size_t visited, const EngineOutput& out);

}  // namespace qs
