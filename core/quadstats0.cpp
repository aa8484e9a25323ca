// Reduced-model core: temporarily forwards to the straightforward passes.
#include "core/quadstats0.h"

#include "core/reference/quadstats0_reference.h"

namespace qs {

void quadstats0(const double* T, const double* X, const double* RNG, int NK, int OR,
                const double* U, const double* V, const double* THETA0, const double* M,
                double SE, const double* NU, const double* J, int NS, int NCV, int NT, int NQ,
                int NQ2, int NTH, int NM, double* SUU, double* SVV, double* SBB, double* SBX,
                double* SRSS, double* LIK, double* EU, double* EV, double* EUU, double* EVV,
                int& flag, int /*nthreads*/) {
  quadstats0_reference(T, X, RNG, NK, OR, U, V, THETA0, M, SE, NU, J, NS, NCV, NT, NQ, NQ2, NTH,
                       NM, SUU, SVV, SBB, SBX, SRSS, LIK, EU, EV, EUU, EVV, flag);
}

}  // namespace qs
