// Full-model core on the log scale: the engine of quadstats with Scale::log, no console
// lines, and the rejected knot sequence reported in `rejection`. Assumed as for quadstats.
#include "core/quadstats_log.h"

#include "core/engine.h"

namespace qs {

// Only repackages the arguments for engine_run. SUU to EVV, flag and rejection are the caller's
// storage, with the shapes quadstats uses, and NQ2 is ignored.
void quadstats_log(const double* T, const double* X, const double* RNG, int NK, int OR,
                   const double* U, const double* V, const double* THETA0, const double* M,
                   const double* C, const double* D, double SE, const double* NU,
                   const double* J, int NS, int NCV, int NT, int NQ, int /*NQ2*/, int KC, int KD,
                   int NTH, int NM, int RU, int RV, double* SUU, double* SVV, double* SBB,
                   double* SBX, double* SRSS, double* SBBC, double* SBRC, double* SBBD,
                   double* SBRD, double* LOGLIK, double* EU, double* EV, double* EUU,
                   double* EVV, int& flag, KnotRejection& rejection, int nthreads) {
  // Columns of U and V are RU and RV apart, so rows beyond the NTH + KC or NTH + KD that a pair's
  // tabulation reads are stepped over. V may have more than NQ columns; just the first NQ are
  // described here.
  const EngineInput in{.T = T, .X = X, .RNG = RNG, .NK = NK, .OR = OR,
                       .U = {.data = U, .ld = RU, .rows = RU, .cols = NQ},
                       .V = {.data = V, .ld = RV, .rows = RV, .cols = NQ},
                       .THETA0 = THETA0, .M = M, .C = C, .D = D, .SE = SE, .NU = NU, .J = J,
                       .NS = NS, .NCV = NCV, .NT = NT, .KC = KC, .KD = KD, .NTH = NTH, .NM = NM,
                       .scale = Scale::log};
  // LOGLIK travels in the LIK slot, and Scale::log above is what selects the log scale. The
  // rejection is passed by address, so the engine reports straight into the caller's object.
  const EngineOutput out{.SUU = SUU, .SVV = SVV, .SBB = SBB, .SBX = SBX, .SRSS = SRSS,
                         .SBBC = SBBC, .SBRC = SBRC, .SBBD = SBBD, .SBRD = SBRD, .LIK = LOGLIK,
                         .EU = EU, .EV = EV, .EUU = EUU, .EVV = EVV, .rejection = &rejection};
  // Any status other than ok becomes 1.
  flag = engine_run(in, out, nthreads, ConsoleLines::quiet) == EngineStatus::ok ? 0 : 1;
}

}  // namespace qs
