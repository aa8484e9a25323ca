#pragma once
// Reduced-model core on the log scale: the arguments, counts and outputs of quadstats0, with
// LOGLIK in place of LIK; computed as quadstats_log computes them. Console: none.

#include "core/knot_rejection.h"

namespace qs {

void quadstats0_log(const double* T, const double* X, const double* RNG, int NK, int OR,
                    const double* U, const double* V, const double* THETA0, const double* M,
                    double SE, const double* NU, const double* J, int NS, int NCV, int NT,
                    int NQ, int NQ2, int NTH, int NM, double* SUU, double* SVV, double* SBB,
                    double* SBX, double* SRSS, double* LOGLIK, double* EU, double* EV,
                    double* EUU, double* EVV, int& flag, KnotRejection& rejection,
                    int nthreads = 0);

}  // namespace qs
