#pragma once
// The engine behind both cores: one call of the full model, the reduced model being the full
// model with KC = KD = 0 and RU = RV = NTH.

#include "console/console.h"

namespace qs {

// Inputs, column-major: U(i, a) = U[a ldu + i] (RU x NQ), V(i, b) = V[b ldv + i] (RV x NQ),
// C: NM x KC, D: NM x KD (unused when KC, KD are 0).
struct EngineInput {
  const double* T;
  const double* X;
  const double* RNG;
  int NK, OR;
  const double* U;
  int ldu;
  const double* V;
  int ldv;
  const double* THETA0;
  const double* M;
  const double* C;
  const double* D;
  double SE;
  const double* NU;
  const double* J;
  int NS, NCV, NT, NQ, KC, KD, NTH, NM, RU, RV;
};

// Outputs with the shapes of the full model's outputs (SBBC .. SBRD may be null when KC, KD
// are 0).
struct EngineOutput {
  double* SUU;
  double* SVV;
  double* SBB;
  double* SBX;
  double* SRSS;
  double* SBBC;
  double* SBRC;
  double* SBBD;
  double* SBRD;
  double* LIK;
  double* EU;
  double* EV;
  double* EUU;
  double* EVV;
};

// Writes every output (flag 0), or on a rejected knot sequence sets flag 1 with LIK zero and
// the other outputs untouched. Console: the "0" line of every curve evaluation of the
// straightforward passes, then the rejection line if any, all from the calling thread; none
// when console is quiet. nthreads: worker threads (0 or less: every hardware thread).
void engine_run(const EngineInput& in, const EngineOutput& out, int& flag, int nthreads,
                ConsoleLines console);

}  // namespace qs
