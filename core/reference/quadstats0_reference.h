#pragma once
// The straightforward passes of the reduced-model core; same arguments, outputs, flag and
// console lines as qs::quadstats0. Test oracle and benchmark baseline; not in the modules.

namespace qs {

void quadstats0_reference(const double* T, const double* X, const double* RNG, int NK, int OR,
                          const double* U, const double* V, const double* THETA0, const double* M,
                          double SE, const double* NU, const double* J, int NS, int NCV, int NT,
                          int NQ, int NQ2, int NTH, int NM, double* SUU, double* SVV, double* SBB,
                          double* SBX, double* SRSS, double* LIK, double* EU, double* EV,
                          double* EUU, double* EVV, int& flag);

}  // namespace qs
