#pragma once
// Full-model core: subject likelihoods and posterior-weighted sums of the time-warped curve
// model with subject nodes U (RU x NQ) and curve nodes V (RV x >= NQ, leading dimension RV).
//
// Arrays are column-major; the output shapes are those of the module's outputs
// (SUU RU x RU, SVV RV x RV, SBB NM x NM, SBX NM, SRSS 1, SBBC NM x NM x KC, SBRC NM x KC,
// SBBD NM x NM x KD, SBRD NM x KD, LIK NS, EU NS x RU, EV NCV x RV, EUU RU x RU x NS,
// EVV RV x RV x NCV). flag is 0 on success, 1 when a knot sequence was rejected.
// Console: one line "0" per curve evaluation of the straightforward passes, and on a rejected
// knot sequence the warping's rejection line after them.
// nthreads: worker threads for the call; 0 uses the default count (core/thread_count.h).
// console: quiet leaves out every console line (results and flag unchanged).

#include "console/console.h"

namespace qs {

void quadstats(const double* T, const double* X, const double* RNG, int NK, int OR,
               const double* U, const double* V, const double* THETA0, const double* M,
               const double* C, const double* D, double SE, const double* NU, const double* J,
               int NS, int NCV, int NT, int NQ, int NQ2, int KC, int KD, int NTH, int NM, int RU,
               int RV, double* SUU, double* SVV, double* SBB, double* SBX, double* SRSS,
               double* SBBC, double* SBRC, double* SBBD, double* SBRD, double* LIK, double* EU,
               double* EV, double* EUU, double* EVV, int& flag, int nthreads = 0,
               ConsoleLines console = ConsoleLines::write);

}  // namespace qs
