#include "core/pair_setup.h"

#include <cstddef>

#include "splines/jupp2.h"
#include "warping/basis.h"
#include "warping/hwarpinv2.h"

namespace qs {

bool form_pair_setup(const EngineInput& in, PairSetup& setup) {
  const std::size_t nth = in.NTH > 0 ? std::size_t(in.NTH) : 0;
  const std::size_t nq = in.NQ > 0 ? std::size_t(in.NQ) : 0, npair = nq * nq;
  const double lo = in.RNG[0], hi = in.RNG[1];
  setup.kmean.assign(nth, 0.0);
  int flag = 0;
  jupp2(in.THETA0, lo, hi, "inverse", setup.kmean.data(), flag, 1, in.NTH);
  if (flag == 1) return false;
  std::vector<double> thp(npair * nth);
  setup.knode.assign(npair * nth, 0.0);
  for (std::size_t a = 0; a < nq; ++a)
    for (std::size_t b = 0; b < nq; ++b)
      for (std::size_t i = 0; i < nth; ++i)
        thp[i * npair + a * nq + b] = (in.U[a * std::size_t(in.ldu) + i] + in.THETA0[i]) + in.V[b * std::size_t(in.ldv) + i];
  jupp2(thp.data(), lo, hi, "inverse", setup.knode.data(), flag, static_cast<int>(npair), in.NTH);

  const double w = hi - lo;
  const double h = 1.0 / static_cast<double>(in.NK + 1);
  const int nbrk = in.NK + 2;
  std::vector<double> brk(std::size_t(nbrk > 0 ? nbrk : 0));
  for (int k = 0; k < nbrk; ++k) brk[std::size_t(k)] = (static_cast<double>(k) * w) * h + lo;
  std::vector<double> tgrid(kWarpGrid);
  setup.hval.assign((nth + 2) * kWarpGrid, 0.0);
  setup.hslope.assign((nth + 2) * kWarpGrid, 0.0);
  hwarp_grid(lo, hi, tgrid.data());
  basis(tgrid.data(), setup.kmean.data(), lo, hi, setup.hval.data(), setup.hslope.data(), kWarpGrid,
        in.NTH);
  build_grid_rows(tgrid.data(), hi, brk.data(), nbrk, in.OR, in.M, setup.rows);
  return true;
}

PairInputs pair_inputs(const EngineInput& in, const PairSetup& s) {
  return PairInputs{s.hval.data(), s.hslope.data(), s.kmean.data(), s.knode.data(), in.RNG[0],
                    in.RNG[1], in.NQ, in.NTH, in.U, in.ldu, in.V, in.ldv, in.M, in.C, in.D,
                    in.KC, in.KD, in.NM, &s.rows};
}

}  // namespace qs
