// Reduced-model core: the engine of the full model with no amplitude terms (KC = KD = 0) and
// both node matrices read as NTH x NQ (RU = RV = NTH). Assumed, as the gateway checks: the
// integer parts of NU and J consistent with NT and NCV; U and V hold >= NTH * NQ values;
// NM = NK + OR; SE != 0. NQ2 is not read.
#include "core/quadstats0.h"

#include "core/engine.h"

namespace qs {

void quadstats0(const double* T, const double* X, const double* RNG, int NK, int OR,
                const double* U, const double* V, const double* THETA0, const double* M,
                double SE, const double* NU, const double* J, int NS, int NCV, int NT, int NQ,
                int /*NQ2*/, int NTH, int NM, double* SUU, double* SVV, double* SBB, double* SBX,
                double* SRSS, double* LIK, double* EU, double* EV, double* EUU, double* EVV,
                int& flag, int nthreads,
                ConsoleLines console) {
  const EngineInput in{T,  X,  RNG, NK, OR,  U,  NTH, V, NTH, THETA0, M, nullptr, nullptr,
                       SE, NU, J,   NS, NCV, NT, NQ, 0,  0, NTH, NM,  NTH, NTH};
  const EngineOutput out{SUU,     SVV, SBB, SBX, SRSS, nullptr, nullptr, nullptr, nullptr,
                         LIK,     EU,  EV,  EUU, EVV};
  engine_run(in, out, flag, nthreads, console);
}

}  // namespace qs
