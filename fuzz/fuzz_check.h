#pragma once
// Fuzzing a gateway: the call (decoded by testing/call_decoder.h) through the host stand-in, and
// the checks that make any misbehaviour a finding.

#include <string>

#include "call_decoder.h"
#include "host_call.h"
#include "modules.h"

namespace qs::fuzz {

// A gateway with the descriptor of its checks (testing/modules.h).
using Module = fixture::Module;

// Rough count of floating-point operations and of scratch doubles the cores would need if the
// gateway accepted the call as it stands; calls above the budget are skipped (a valid but slow
// call is not a finding).
bool within_budget(const Module& module, const DecodedCall& call);

// Runs the call and returns "" when it behaved, else what went wrong: an exception other than
// the host error escaping, an error without identifier or text, an output left unassigned or of
// the wrong class or shape, a negative likelihood, a written input, an array left behind, or an
// outcome other than that of the straightforward passes called directly (the error flag always;
// the outputs up to rounding when every value is finite and moderate; for a log-scale module
// LOGLIK against the logarithm of their LIK). A log-scale module's posterior means must also lie
// between the smallest and the largest node value of their row, whatever the size of the data,
// and its outputs meet the long double oracle's wherever that applies (far beyond the double
// range of the likelihood too).
std::string check_call(const Module& module, const DecodedCall& call);

// check_call, aborting the process with the problem and the call on stderr (a fuzz finding).
void run_and_check(const Module& module, const DecodedCall& call);

}  // namespace qs::fuzz
