// Full-model core on the engine (core/engine.h). The counts are those the gateway derives;
// the relations it checks (integer parts of NU, J consistent with NT, NCV; RU >= NTH + KC;
// RV >= NTH + KD; V with >= NQ columns; NM = NK + OR; SE != 0) are assumed. U is RU x NQ,
// V is RV x (>= NQ), both with their row count as leading dimension. NQ2 is not read (the
// engine forms NQ * NQ itself).
#include "core/quadstats.h"

#include "core/engine.h"

namespace qs {

void quadstats(const double* T, const double* X, const double* RNG, int NK, int OR,
               const double* U, const double* V, const double* THETA0, const double* M,
               const double* C, const double* D, double SE, const double* NU, const double* J,
               int NS, int NCV, int NT, int NQ, int /*NQ2*/, int KC, int KD, int NTH, int NM,
               int RU, int RV, double* SUU, double* SVV, double* SBB, double* SBX, double* SRSS,
               double* SBBC, double* SBRC, double* SBBD, double* SBRD, double* LIK, double* EU,
               double* EV, double* EUU, double* EVV, int& flag, int nthreads,
               ConsoleLines console) {
  const EngineInput in{T,  X,  RNG, NK, OR, U,  RU, V,  RV, THETA0, M,  C,  D,
                       SE, NU, J,   NS, NCV, NT, NQ, KC, KD, NTH, NM, RU, RV};
  const EngineOutput out{SUU, SVV, SBB, SBX, SRSS, SBBC, SBRC, SBBD, SBRD, LIK, EU, EV, EUU, EVV};
  engine_run(in, out, flag, nthreads, console);
}

}  // namespace qs
