#include "core/pair_setup.h"

#include <cstddef>

#include "splines/jupp2.h"
#include "warping/basis.h"
#include "warping/hwarpinv2.h"

namespace qs {

void form_pair_setup(const EngineInput& in, PairSetup& setup) {
  const std::size_t nth = in.NTH > 0 ? std::size_t(in.NTH) : 0;
  const double lo = in.RNG[0], hi = in.RNG[1];
  setup.kmean.assign(nth, 0.0);
  int flag = 0;  // the inverse mode never fails
  jupp2(in.THETA0, lo, hi, "inverse", setup.kmean.data(), flag, 1, in.NTH);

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
}

PairInputs pair_inputs(const EngineInput& in, const PairSetup& s) {
  return PairInputs{.hval = s.hval.data(),
                    .hslope = s.hslope.data(),
                    .kmean = s.kmean.data(),
                    .THETA0 = in.THETA0,
                    .lo = in.RNG[0],
                    .hi = in.RNG[1],
                    .NTH = in.NTH,
                    .U = in.U,
                    .V = in.V,
                    .M = in.M,
                    .C = in.C,
                    .D = in.D,
                    .KC = in.KC,
                    .KD = in.KD,
                    .NM = in.NM,
                    .rows = &s.rows};
}

}  // namespace qs
