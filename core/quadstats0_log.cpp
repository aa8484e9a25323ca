// Reduced-model core on the log scale: the engine with no amplitude terms (KC = KD = 0), both
// node matrices read as NTH x NQ, Scale::log, no console lines, and the rejected knot sequence
// reported in `rejection`. Assumed as for quadstats0.
#include "core/quadstats0_log.h"

#include "core/engine.h"

namespace qs {

void quadstats0_log(const double* T, const double* X, const double* RNG, int NK, int OR,
                    const double* U, const double* V, const double* THETA0, const double* M,
                    double SE, const double* NU, const double* J, int NS, int NCV, int NT,
                    int NQ, int /*NQ2*/, int NTH, int NM, double* SUU, double* SVV, double* SBB,
                    double* SBX, double* SRSS, double* LOGLIK, double* EU, double* EV,
                    double* EUU, double* EVV, int& flag, KnotRejection& rejection,
                    int nthreads) {
  const EngineInput in{.T = T, .X = X, .RNG = RNG, .NK = NK, .OR = OR,
                       .U = {.data = U, .ld = NTH, .rows = NTH, .cols = NQ},
                       .V = {.data = V, .ld = NTH, .rows = NTH, .cols = NQ},
                       .THETA0 = THETA0, .M = M, .SE = SE, .NU = NU, .J = J,
                       .NS = NS, .NCV = NCV, .NT = NT, .NTH = NTH, .NM = NM,
                       .scale = Scale::log};
  const EngineOutput out{.SUU = SUU, .SVV = SVV, .SBB = SBB, .SBX = SBX, .SRSS = SRSS,
                         .LIK = LOGLIK, .EU = EU, .EV = EV, .EUU = EUU, .EVV = EVV,
                         .rejection = &rejection};
  flag = engine_run(in, out, nthreads, ConsoleLines::quiet) == EngineStatus::ok ? 0 : 1;
}

}  // namespace qs
