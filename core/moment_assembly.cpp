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
    if (wg == 0.0) continue;
    const double* v = rows.value.data() + std::size_t(g) * std::size_t(rows.order);
    const std::size_t f = std::size_t(rows.first[std::size_t(g)]);
    for (int c = 0; c < rows.order; ++c) {
      const double wc = wg * v[c];
      double* col = S + (f + std::size_t(c)) * ld + f;
      for (int r = 0; r < rows.order; ++r) col[r] += wc * v[r];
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

// weight(g) = sum_n coef(n) sums(n, g), n = 0..nnode-1 in order.
void combine(const std::vector<double>& sums, int nnode, const double* coef, std::size_t stride,
             bool square, double* weight) {
  std::fill(weight, weight + kSlots, 0.0);
  for (int n = 0; n < nnode; ++n) {
    const double c = coef[std::size_t(n) * stride];
    const double k = square ? c * c : c;
    const double* row = sums.data() + std::size_t(n) * kSlots;
    for (int g = 0; g < kSlots; ++g) weight[g] += k * row[g];
  }
}

void poison_if_nonfinite(double* out, std::size_t n, bool nonfinite) {
  bool bad = nonfinite;
  for (std::size_t i = 0; i < n && !bad; ++i) bad = !std::isfinite(out[i]);
  if (bad) std::fill(out, out + n, std::numeric_limits<double>::quiet_NaN());
}

}  // namespace

void assemble_basis_sums(const GridRows& rows, const ChunkSums& total, const AssemblyInputs& in,
                         double* SBB, double* SBX, double* SBBC, double* SBRC, double* SBBD,
                         double* SBRD) {
  const int nm = in.NM;
  const std::size_t nm1 = std::size_t(nm), nm2 = nm1 * nm1;
  std::vector<double> G(kSlots), H(kSlots), one(std::size_t(in.NQ), 1.0);
  combine(total.ga, in.NQ, one.data(), 1, false, G.data());
  combine(total.ha, in.NQ, one.data(), 1, false, H.data());

  band_matrix(rows, G.data(), nm, SBB);
  poison_if_nonfinite(SBB, nm2, total.nonfinite);
  // x - B (C uC + D vD) = (x - yhat) + B M, so the SBX weight is H(g) + fit_mean(g) G(g).
  std::vector<double> HX(kSlots);
  for (int g = 0; g < kSlots; ++g)
    HX[std::size_t(g)] = G[std::size_t(g)] == 0.0 && H[std::size_t(g)] == 0.0
                             ? 0.0
                             : H[std::size_t(g)] + rows.fit_mean[std::size_t(g)] * G[std::size_t(g)];
  band_vector(rows, HX.data(), nm, SBX);
  poison_if_nonfinite(SBX, nm1, total.nonfinite);

  std::vector<double> weight(kSlots);
  for (int k = 0; k < in.KC; ++k) {
    const double* score = in.U + std::size_t(in.NTH + k);
    combine(total.ga, in.NQ, score, std::size_t(in.ldu), true, weight.data());
    band_matrix(rows, weight.data(), nm, SBBC + std::size_t(k) * nm2);
    poison_if_nonfinite(SBBC + std::size_t(k) * nm2, nm2, total.nonfinite);
    combine(total.ha, in.NQ, score, std::size_t(in.ldu), false, weight.data());
    band_vector(rows, weight.data(), nm, SBRC + std::size_t(k) * nm1);
    poison_if_nonfinite(SBRC + std::size_t(k) * nm1, nm1, total.nonfinite);
  }
  for (int k = 0; k < in.KD; ++k) {
    const double* score = in.V + std::size_t(in.NTH + k);
    combine(total.gb, in.NQ, score, std::size_t(in.ldv), true, weight.data());
    band_matrix(rows, weight.data(), nm, SBBD + std::size_t(k) * nm2);
    poison_if_nonfinite(SBBD + std::size_t(k) * nm2, nm2, total.nonfinite);
    combine(total.hb, in.NQ, score, std::size_t(in.ldv), false, weight.data());
    band_vector(rows, weight.data(), nm, SBRD + std::size_t(k) * nm1);
    poison_if_nonfinite(SBRD + std::size_t(k) * nm1, nm1, total.nonfinite);
  }
}

}  // namespace qs
