#pragma once
// The engine behind both cores: one call of the full model, the reduced model being the full
// model with KC = KD = 0 and node matrices of NTH rows.

#include "console/console.h"
#include "core/density.h"
#include "core/knot_rejection.h"
#include "core/memory_budget.h"
#include "core/node_matrix.h"

namespace qs {

// Inputs, column-major. U: subject nodes, V: curve nodes (NQ = U.cols = V.cols nodes each;
// rows 0..NTH-1 warping offsets, then KC (U) or KD (V) amplitude scores); C: NM x KC,
// D: NM x KD (unused when KC, KD are 0). T, X: NT values; NU: NCV curve sizes; J: NS subject
// sizes (their integer parts count).
struct EngineInput {
  const double* T = nullptr;
  const double* X = nullptr;
  const double* RNG = nullptr;
  int NK = 0, OR = 0;
  NodeMatrix U, V;
  const double* THETA0 = nullptr;
  const double* M = nullptr;
  const double* C = nullptr;
  const double* D = nullptr;
  double SE = 0.0;
  const double* NU = nullptr;
  const double* J = nullptr;
  int NS = 0, NCV = 0, NT = 0, KC = 0, KD = 0, NTH = 0, NM = 0;
  Scale scale = Scale::natural;  // log: LOGLIK in the LIK slot, the same other outputs
};

// Outputs with the shapes of the full model's outputs for RU = U.rows, RV = V.rows
// (SBBC .. SBRD may be null when KC, KD are 0).
struct EngineOutput {
  double* SUU = nullptr;
  double* SVV = nullptr;
  double* SBB = nullptr;
  double* SBX = nullptr;
  double* SRSS = nullptr;
  double* SBBC = nullptr;
  double* SBRC = nullptr;
  double* SBBD = nullptr;
  double* SBRD = nullptr;
  double* LIK = nullptr;
  double* EU = nullptr;
  double* EV = nullptr;
  double* EUU = nullptr;
  double* EVV = nullptr;
  KnotRejection* rejection = nullptr;  // when given, which knot sequence a call rejected
};

enum class [[nodiscard]] EngineStatus{ok, knots_rejected};

// Writes every output (ok), or on a rejected knot sequence (knots_rejected) sets LIK to zero
// (LOGLIK to -inf) and leaves the other outputs untouched; *out.rejection, when given, is
// written on every call. Console: the "0" line of every curve evaluation of
// the straightforward passes, then the rejection line if any, all from the calling thread;
// none when console is quiet. nthreads: worker threads (0 or less: the default count).
// Before it allocates its scratch, the call compares it with the memory the process can be
// given (available_memory): with room for fewer workers than asked it runs on fewer (the
// outputs do not depend on the count); with room for none it throws std::bad_alloc, outputs
// untouched. std::bad_alloc also leaves a call whose allocation fails (nothing printed then).
EngineStatus engine_run(const EngineInput& in, const EngineOutput& out, int nthreads,
                        ConsoleLines console);

// The scratch engine_run(in, out, nthreads, ...) asks for, and the workers it wants before the
// memory limits are applied (so a caller or a test can compare them with what it has).
struct EngineScratch {
  ScratchNeed need;
  int workers = 1;
};
EngineScratch engine_scratch(const EngineInput& in, int nthreads);

}  // namespace qs
