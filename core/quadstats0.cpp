// Reduced-model core: the engine of the full model with no amplitude terms (KC = KD = 0) and
// both node matrices read as NTH x NQ (RU = RV = NTH). Assumed, as the gateway checks: the
// integer parts of NU and J consistent with NT and NCV; U and V hold >= NTH * NQ values;
// NM = NK + OR; SE != 0. NQ2 is not read.
#include "core/quadstats0.h"

#include "core/engine.h"

namespace qs {

void quadstats0(const double* T, const double* X, const double* RNG, int NK, int OR,
                const double* U, const double* V, const double* THETA0, const double* M, double SE,
                const double* NU, const double* J, int NS, int NCV, int NT, int NQ, int /*NQ2*/,
                int NTH, int NM, double* SUU, double* SVV, double* SBB, double* SBX, double* SRSS,
                double* LIK, double* EU, double* EV, double* EUU, double* EVV, int& flag,
                int nthreads, ConsoleLines console) {
  const EngineInput in{.T = T,
                       .X = X,
                       .RNG = RNG,
                       .NK = NK,
                       .OR = OR,
                       .U = {.data = U, .ld = NTH, .rows = NTH, .cols = NQ},
                       .V = {.data = V, .ld = NTH, .rows = NTH, .cols = NQ},
                       .THETA0 = THETA0,
                       .M = M,
                       .SE = SE,
                       .NU = NU,
                       .J = J,
                       .NS = NS,
                       .NCV = NCV,
                       .NT = NT,
                       .NTH = NTH,
                       .NM = NM};
  const EngineOutput out{.SUU = SUU,
                         .SVV = SVV,
                         .SBB = SBB,
                         .SBX = SBX,
                         .SRSS = SRSS,
                         .LIK = LIK,
                         .EU = EU,
                         .EV = EV,
                         .EUU = EUU,
                         .EVV = EVV};
  flag = engine_run(in, out, nthreads, console) == EngineStatus::ok ? 0 : 1;
}

}  // namespace qs
