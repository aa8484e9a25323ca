// Full-model core: temporarily forwards to the straightforward passes.
#include "core/quadstats.h"

#include "core/reference/quadstats_reference.h"

namespace qs {

void quadstats(const double* T, const double* X, const double* RNG, int NK, int OR,
               const double* U, const double* V, const double* THETA0, const double* M,
               const double* C, const double* D, double SE, const double* NU, const double* J,
               int NS, int NCV, int NT, int NQ, int NQ2, int KC, int KD, int NTH, int NM, int RU,
               int RV, double* SUU, double* SVV, double* SBB, double* SBX, double* SRSS,
               double* SBBC, double* SBRC, double* SBBD, double* SBRD, double* LIK, double* EU,
               double* EV, double* EUU, double* EVV, int& flag, int /*nthreads*/) {
  quadstats_reference(T, X, RNG, NK, OR, U, V, THETA0, M, C, D, SE, NU, J, NS, NCV, NT, NQ, NQ2,
                      KC, KD, NTH, NM, RU, RV, SUU, SVV, SBB, SBX, SRSS, SBBC, SBRC, SBBD, SBRD,
                      LIK, EU, EV, EUU, EVV, flag);
}

}  // namespace qs
