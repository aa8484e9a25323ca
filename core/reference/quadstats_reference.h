#pragma once
// The straightforward passes of the full-model core, written as the algorithm reads: set-up,
// likelihood pass, zeroing, accumulation pass with per-curve accumulators, three curve
// evaluations per (subject node, curve, curve node). Same arguments, outputs, flag and
// console lines as qs::quadstats; the test oracle and the benchmark baseline of the fast
// engine. Not linked into the modules.

namespace qs {

void quadstats_reference(const double* T, const double* X, const double* RNG, int NK, int OR,
                         const double* U, const double* V, const double* THETA0, const double* M,
                         const double* C, const double* D, double SE, const double* NU,
                         const double* J, int NS, int NCV, int NT, int NQ, int NQ2, int KC, int KD,
                         int NTH, int NM, int RU, int RV, double* SUU, double* SVV, double* SBB,
                         double* SBX, double* SRSS, double* SBBC, double* SBRC, double* SBBD,
                         double* SBRD, double* LIK, double* EU, double* EV, double* EUU,
                         double* EVV, int& flag);

}  // namespace qs
