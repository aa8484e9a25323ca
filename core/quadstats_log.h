#pragma once
// Full-model core on the log scale: the arguments, counts and outputs of quadstats, with
// LOGLIK(s) = log of subject s's likelihood in place of LIK. Densities are combined as
// logarithms, with the largest term subtracted before each exponential, so every weight lies
// in [0, 1] and nothing under- or overflows where LOGLIK itself is finite. A subject whose
// likelihood is zero (LOGLIK = -inf) contributes nothing; NaN stays NaN.
// flag 0 on success; 1 when a knot sequence is rejected, with `rejection` saying which.
// Console: none. nthreads: worker threads for the call; 0 uses the default count.

#include "core/knot_rejection.h"

namespace qs {

void quadstats_log(const double* T, const double* X, const double* RNG, int NK, int OR,
                   const double* U, const double* V, const double* THETA0, const double* M,
                   const double* C, const double* D, double SE, const double* NU,
                   const double* J, int NS, int NCV, int NT, int NQ, int NQ2, int KC, int KD,
                   int NTH, int NM, int RU, int RV, double* SUU, double* SVV, double* SBB,
                   double* SBX, double* SRSS, double* SBBC, double* SBRC, double* SBBD,
                   double* SBRD, double* LOGLIK, double* EU, double* EV, double* EUU,
                   double* EVV, int& flag, KnotRejection& rejection, int nthreads = 0);

}  // namespace qs
