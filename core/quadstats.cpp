// Full-model core on the engine (core/engine.h). The counts are those the gateway derives;
// the relations it checks (integer parts of NU, J consistent with NT, NCV; RU >= NTH + KC;
// RV >= NTH + KD; V with >= NQ columns; NM = NK + OR; SE != 0) are assumed. U is RU x NQ,
// V is RV x (>= NQ), both with their row count as leading dimension. NQ2 is not read (the
// engine forms NQ * NQ itself).
#include "core/quadstats.h"

#include "core/engine.h"

namespace qs {

void quadstats(const double* T, const double* X, const double* RNG, int NK, int OR, const double* U,
               const double* V, const double* THETA0, const double* M, const double* C,
               const double* D, double SE, const double* NU, const double* J, int NS, int NCV,
               int NT, int NQ, int /*NQ2*/, int KC, int KD, int NTH, int NM, int RU, int RV,
               double* SUU, double* SVV, double* SBB, double* SBX, double* SRSS, double* SBBC,
               double* SBRC, double* SBBD, double* SBRD, double* LIK, double* EU, double* EV,
               double* EUU, double* EVV, int& flag, int nthreads, ConsoleLines console) {
  const EngineInput in{.T = T,
                       .X = X,
                       .RNG = RNG,
                       .NK = NK,
                       .OR = OR,
                       .U = {.data = U, .ld = RU, .rows = RU, .cols = NQ},
                       .V = {.data = V, .ld = RV, .rows = RV, .cols = NQ},
                       .THETA0 = THETA0,
                       .M = M,
                       .C = C,
                       .D = D,
                       .SE = SE,
                       .NU = NU,
                       .J = J,
                       .NS = NS,
                       .NCV = NCV,
                       .NT = NT,
                       .KC = KC,
                       .KD = KD,
                       .NTH = NTH,
                       .NM = NM};
  const EngineOutput out{.SUU = SUU,
                         .SVV = SVV,
                         .SBB = SBB,
                         .SBX = SBX,
                         .SRSS = SRSS,
                         .SBBC = SBBC,
                         .SBRC = SBRC,
                         .SBBD = SBBD,
                         .SBRD = SBRD,
                         .LIK = LIK,
                         .EU = EU,
                         .EV = EV,
                         .EUU = EUU,
                         .EVV = EVV};
  flag = engine_run(in, out, nthreads, console) == EngineStatus::ok ? 0 : 1;
}

}  // namespace qs
