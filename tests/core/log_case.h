#pragma once
// Calls of the log-scale cores, and comparisons of log-scale outputs (LOGLIK in the place of
// LIK) with natural-scale ones or with other log-scale ones.

#include <string>

#include "core/knot_rejection.h"
#include "engine_case.h"

namespace qs::test {

// One call of quadstats_log / quadstats0_log with poison-filled outputs (names as the module's,
// LOGLIK in the place of LIK) and the captured console text; the rejection report beside it.
struct LogCall {
  CallResult call;
  KnotRejection rejection;
};
LogCall run_full_log(const EngineCase& c, int nthreads = 0);
LogCall run_reduced_log(const EngineCase& c, int nthreads = 0);

// Same flag; when it is 0, every output of `got` within tol * (largest finite magnitude of
// that output in `want`) of `want`, NaN exactly where `want` has NaN and infinities equal.
// LOGLIK is compared element by element within tol * max(1, |want|), with log(LIK) standing
// for a natural-scale `want` (so LIK = 0 asks for -inf). Console texts are not compared.
void expect_log_outputs_near(const CallResult& got, const CallResult& want,
                             const std::string& label, double tol);

// The closed form far outside the natural range: M(1) = 1.5, C(1, :) = D(1, :) = 0, and k
// observations at t = lo with value 1.5 + delta put in front of the first curve of every
// subject that has one. Such an observation registers to lo under every node pair, where the
// fitted value is M(1), so every density of that curve is multiplied by the same factor and
// the subject's LOGLIK shifts by closed_form_shift(c, k, delta) while the node moments stay.
EngineCase with_observations_at_lo(const EngineCase& c, int k, double delta);
double closed_form_shift(const EngineCase& c, int k, double delta);

// The output of that name (empty when there is none).
const std::vector<double>& named(const CallResult& r, const std::string& name);

}  // namespace qs::test
