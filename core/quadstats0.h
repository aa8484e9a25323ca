#pragma once
// Reduced-model core: as quadstats with no amplitude terms; U and V are read as NTH x NQ.
//
// Outputs: SUU, SVV NTH x NTH; SBB NM x NM; SBX NM; SRSS 1; LIK NS; EU NS x NTH;
// EV NCV x NTH; EUU NTH x NTH x NS; EVV NTH x NTH x NCV. flag 0 on success, 1 on a rejected
// knot sequence. Console lines as for quadstats (none when console is quiet). nthreads: 0 uses
// the default count (core/thread_count.h).

#include "console/console.h"

namespace qs {

void quadstats0(const double* T, const double* X, const double* RNG, int NK, int OR,
                const double* U, const double* V, const double* THETA0, const double* M,
                double SE, const double* NU, const double* J, int NS, int NCV, int NT, int NQ,
                int NQ2, int NTH, int NM, double* SUU, double* SVV, double* SBB, double* SBX,
                double* SRSS, double* LIK, double* EU, double* EV, double* EUU, double* EVV,
                int& flag, int nthreads = 0, ConsoleLines console = ConsoleLines::write);

}  // namespace qs
