/*
 * Turns the per-slot sums folded from all chunks into the data-wide outputs, at a cost set by the
 * number of registered slots and not of observations. For each basis output, combine collapses the
 * node dimension into one weight per slot, band_matrix or band_vector spreads those weights over
 * the basis functions stored for each slot, and poison_if_nonfinite then checks the finished
 * block. assemble_outputs is the entry point: it runs the basis sums only when a curve was
 * visited, then adds up the per-curve and per-subject moments.
 */
#include "core/moment_assembly.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

namespace qs {

namespace {

// S(NM x NM) = sum_g weight(g) row(g) row(g)'; s(NM) = sum_g weight(g) row(g). Slots with a
// zero weight add nothing (the NaN row included).
void band_matrix(const GridRows& rows, const double* weight, int nm, double* S) {
  const std::size_t ld = std::size_t(nm);
  std::fill(S, S + ld * ld, 0.0);
  for (int g = 0; g < kSlots; ++g) {
    const double wg = weight[g];
    // A NaN weight compares unequal to zero, so it is not skipped and reaches S.
    if (wg == 0.0) continue;
    const double* v = rows.value.data() + std::size_t(g) * std::size_t(rows.order);
    const std::size_t f = std::size_t(rows.first[std::size_t(g)]);
    for (int c = 0; c < rows.order; ++c) {
      const double wv = wg * v[c];
      // Points at row f of column f + c, so each slot fills an order x order block on the
      // diagonal, both triangles included. With nm = 10, f = 3 and c = 1 this is S + 43, entry (3,
      // 4).
      double* col = S + (f + std::size_t(c)) * ld + f;
      for (int r = 0; r < rows.order; ++r) col[r] += wv * v[r];
    }
  }
}

void band_vector(const GridRows& rows, const double* weight, int nm, double* s) {
  std::fill(s, s + std::size_t(nm), 0.0);
  for (int g = 0; g < kSlots; ++g) {
    const double wg = weight[g];
    if (wg == 0.0) continue;
    const double* v = rows.value.data() + std::size_t(g) * std::size_t(rows.order);
    const std::size_t f = std::size_t(rows.first[std::size_t(g)]);
    for (int r = 0; r < rows.order; ++r) s[f + std::size_t(r)] += wg * v[r];
  }
}

// weight(g) = sum_n coef(n) sums(n, g, part), n = 0..nnode-1 in order (part 0: the weights,
// 1: the weighted residuals of ChunkSums).
void combine(const std::vector<double>& sums, std::size_t part, int nnode, const double* coef,
             std::size_t stride, bool square, double* weight) {
  std::fill(weight, weight + kSlots, 0.0);
  for (int n = 0; n < nnode; ++n) {
    // The stride lets a row of a column-major matrix serve as coefficients without a copy: with ld
    // = 6, row 3 is read at offsets 3, 9, 15.
    const double c = coef[std::size_t(n) * stride];
    const double k = square ? c * c : c;
    const double* row = sums.data() + std::size_t(n) * kSlots * kSumsPerSlot + part;
    for (int g = 0; g < kSlots; ++g) weight[g] += k * row[std::size_t(g) * kSumsPerSlot];
  }
}

// One bad entry, infinite or NaN, turns the whole block into NaN. The band loops touch only local
// entries, so without this a bad slot would leave the rest of the block looking valid.
void poison_if_nonfinite(double* out, std::size_t n, bool nonfinite) {
  bool bad = nonfinite;
  for (std::size_t i = 0; i < n && !bad; ++i) bad = !std::isfinite(out[i]);
  if (bad) std::fill(out, out + n, std::numeric_limits<double>::quiet_NaN());
}

}  // namespace

void assemble_basis_sums(const GridRows& rows, const ChunkSums& total, const AssemblyInputs& in,
                         double* SBB, double* SBX, double* SBBC, double* SBRC, double* SBBD,
                         double* SBRD) {
  const int nm = in.NM, NQ = in.U.cols;
  const std::size_t vec_len = std::size_t(nm), mat_len = vec_len * vec_len;
  std::vector<double> G(kSlots), H(kSlots), one(std::size_t(NQ), 1.0);
  combine(total.u, 0, NQ, one.data(), 1, false, G.data());
  combine(total.u, 1, NQ, one.data(), 1, false, H.data());

  band_matrix(rows, G.data(), nm, SBB);
  poison_if_nonfinite(SBB, mat_len, total.nonfinite);
  // x - B (C uC + D vD) = (x - yhat) + B M, so the SBX weight is H(g) + fit_mean(g) G(g).
  std::vector<double> HX(kSlots);
  // Where both sums are zero the product is avoided: a NaN fit_mean times zero would give NaN,
  // which band_vector would no longer skip. With G = 2, H = 0.5 and fit_mean = 3 the weight is
  // 6.5.
  for (int g = 0; g < kSlots; ++g)
    HX[std::size_t(g)] =
        G[std::size_t(g)] == 0.0 && H[std::size_t(g)] == 0.0
            ? 0.0
            : H[std::size_t(g)] + rows.fit_mean[std::size_t(g)] * G[std::size_t(g)];
  band_vector(rows, HX.data(), nm, SBX);
  poison_if_nonfinite(SBX, vec_len, total.nonfinite);

  std::vector<double> weight(kSlots);
  for (int k = 0; k < in.KC; ++k) {
    const double* score = in.U.data + std::size_t(in.NTH + k);
    // The score enters squared for the matrix but linearly for the residual vector below, where
    // its sign matters. The shared weight buffer can be reused because combine clears it first.
    combine(total.u, 0, NQ, score, std::size_t(in.U.ld), true, weight.data());
    band_matrix(rows, weight.data(), nm, SBBC + std::size_t(k) * mat_len);
    poison_if_nonfinite(SBBC + std::size_t(k) * mat_len, mat_len, total.nonfinite);
    combine(total.u, 1, NQ, score, std::size_t(in.U.ld), false, weight.data());
    band_vector(rows, weight.data(), nm, SBRC + std::size_t(k) * vec_len);
    poison_if_nonfinite(SBRC + std::size_t(k) * vec_len, vec_len, total.nonfinite);
  }
  for (int k = 0; k < in.KD; ++k) {
    const double* score = in.V.data + std::size_t(in.NTH + k);
    combine(total.v, 0, NQ, score, std::size_t(in.V.ld), true, weight.data());
    band_matrix(rows, weight.data(), nm, SBBD + std::size_t(k) * mat_len);
    poison_if_nonfinite(SBBD + std::size_t(k) * mat_len, mat_len, total.nonfinite);
    combine(total.v, 1, NQ, score, std::size_t(in.V.ld), false, weight.data());
    band_vector(rows, weight.data(), nm, SBRD + std::size_t(k) * vec_len);
    poison_if_nonfinite(SBRD + std::size_t(k) * vec_len, vec_len, total.nonfinite);
  }
}

void assemble_outputs(const GridRows& rows, const ChunkSums& total, const AssemblyInputs& in,
                      int NS, std::size_t visited, const EngineOutput& out) {
  // Assigned, whereas SUU and SVV below are accumulated, so a second call on the same outputs
  // would double those two.
  out.SRSS[0] = total.srss;
  if (visited > 0) {
    assemble_basis_sums(rows, total, in, out.SBB, out.SBX, out.SBBC, out.SBRC, out.SBBD, out.SBRD);
    if (total.nonfinite) out.SRSS[0] = std::numeric_limits<double>::quiet_NaN();
  }
  const std::size_t ru = std::size_t(in.U.rows), rv = std::size_t(in.V.rows);
  for (std::size_t c = 0; c < visited; ++c)
    for (std::size_t i = 0; i < rv * rv; ++i) out.SVV[i] += out.EVV[c * rv * rv + i];
  // A negative NS is clamped before the conversion, which would otherwise wrap to a huge count.
  // This sum runs even when no curve was visited.
  for (std::size_t s = 0; s < std::size_t(NS > 0 ? NS : 0); ++s)
    for (std::size_t i = 0; i < ru * ru; ++i) out.SUU[i] += out.EUU[s * ru * ru + i];
}

}  // namespace qs
