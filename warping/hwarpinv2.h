#pragma once
// Inverse time warping on a fixed 500-point grid.
//
// The warping w is the monotone (Fritsch-Carlson) cubic Hermite interpolant through
// (lo, lo), (meanknots(k), indknots(k)), (hi, hi). It is tabulated on
// tgrid(i) = lo + ((i - 1) d) c, c = 0.002004008016032064, d = hi - lo, and each observed time
// t is registered to the grid point with the smallest tabulated value >= t (lowest index on
// ties), or to hi when every tabulated value is below t.
// Console: at most one line per call, " Knots outside range in HWARPINV",
// " Individual knot sequence not monotone increasing in HWARPINV" or
// " Mean knot sequence not monotone increasing in HWARPINV"; ierr = 1 and treg = tobs then.

#include <string_view>

namespace qs {

inline constexpr int kWarpGrid = 500;                      // grid points
inline constexpr double kWarpStep = 0.002004008016032064;  // the double nearest to 1/499

void hwarpinv2(const double* tobs, const double* indknots, const double* meanknots,
               const double* trange, double* treg, int& ierr, int nobs, int nknot);

// Quiet building blocks of hwarpinv2 (no console line), shared with the fast engine so that
// both pick exactly the same grid points.

enum class KnotCheck { ok, out_of_range, individual_not_monotone, mean_not_monotone };

// The knot checks of hwarpinv2, in its order (range of indknots, then of meanknots, then
// order of indknots, then of meanknots).
KnotCheck hwarp_check(const double* indknots, const double* meanknots, double lo, double hi,
                      int nknot);

// The console line of a failed check (empty for KnotCheck::ok).
std::string_view hwarp_message(KnotCheck check);

// tgrid(1..500) as above.
void hwarp_grid(double lo, double hi, double* tgrid);

// wgrid(i) = sum_j hval(j, i) yn(j), then + sum_j hslope(j, i) tang(j), for i = 1..500;
// hval, hslope: nnode x 500 with leading dimension nnode.
void hwarp_tabulate(const double* hval, const double* hslope, const double* yn, const double* tang,
                    int nnode, double* wgrid);

// Registered grid index of time t by the masked-minimum rule: the zero-based index of the
// smallest wgrid value >= t that does not exceed the largest finite double (lowest index on
// ties; -inf qualifies for t = -inf); kWarpGrid when every value is below t (the time
// registers to hi); -1 when no grid point qualifies (a NaN time, or tabulated values that are
// NaN, or +inf as the only values >= t), in which case the time registers to NaN.
int hwarp_register(double t, const double* wgrid);

// The registered time of a grid index from hwarp_register.
double hwarp_registered_time(int index, const double* tgrid, double hi);

}  // namespace qs
