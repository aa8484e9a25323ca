#pragma once
// The cores of the modules called on a checked call (mex/call_checks.h). `outputs` holds the
// data of the module's outputs in order (created with checks::output_shape). Host-independent:
// every gateway and host binding calls its core through these.

#include "core/quadstats.h"
#include "core/quadstats0.h"
#include "core/quadstats0_log.h"
#include "core/quadstats_log.h"
#include "mex/call_checks.h"

namespace qs::gateway {

// The argument list of a full-model core, written once: `core` takes the arguments of the core
// (a lambda, so that the core's defaulted trailing arguments apply); `tail` is what follows the
// outputs (the flag, and the rejection of a log-scale core).
template <class Core, class... Tail>
void call_full_core(Core core, const checks::CallData& c, double* const* outputs, Tail&&... tail) {
  double* const* o = outputs;
  core(c.T, c.X, c.RNG, c.NK, c.OR, c.U, c.V, c.THETA0, c.M, c.C, c.D, c.SE, c.NU, c.J, c.NS, c.NCV,
       c.NT, c.NQ, c.NQ2, c.KC, c.KD, c.NTH, c.NM, c.RU, c.RV, o[0], o[1], o[2], o[3], o[4], o[5],
       o[6], o[7], o[8], o[9], o[10], o[11], o[12], o[13], static_cast<Tail&&>(tail)...);
}

// The same for a reduced-model core.
template <class Core, class... Tail>
void call_reduced_core(Core core, const checks::CallData& c, double* const* outputs,
                       Tail&&... tail) {
  double* const* o = outputs;
  core(c.T, c.X, c.RNG, c.NK, c.OR, c.U, c.V, c.THETA0, c.M, c.SE, c.NU, c.J, c.NS, c.NCV, c.NT,
       c.NQ, c.NQ2, c.NTH, c.NM, o[0], o[1], o[2], o[3], o[4], o[5], o[6], o[7], o[8], o[9],
       static_cast<Tail&&>(tail)...);
}

// The natural-scale full core (quadstats_mex): its flag is the outcome.
inline checks::CoreOutcome natural_full(const checks::CallData& call, double* const* outputs) {
  checks::CoreOutcome outcome;
  call_full_core([](auto&&... args) { qs::quadstats(args...); }, call, outputs, outcome.flag);
  return outcome;
}

// The natural-scale reduced core (quadstats0_mex): its flag is the outcome.
inline checks::CoreOutcome natural_reduced(const checks::CallData& call, double* const* outputs) {
  checks::CoreOutcome outcome;
  call_reduced_core([](auto&&... args) { qs::quadstats0(args...); }, call, outputs, outcome.flag);
  return outcome;
}

// The log-scale full core (quadstats_log_mex): its flag and the rejected knot sequence.
inline checks::CoreOutcome log_full(const checks::CallData& call, double* const* outputs) {
  checks::CoreOutcome outcome;
  call_full_core([](auto&&... args) { qs::quadstats_log(args...); }, call, outputs, outcome.flag,
                 outcome.rejection);
  return outcome;
}

// The log-scale reduced core (quadstats0_log_mex): its flag and the rejected knot sequence.
inline checks::CoreOutcome log_reduced(const checks::CallData& call, double* const* outputs) {
  checks::CoreOutcome outcome;
  call_reduced_core([](auto&&... args) { qs::quadstats0_log(args...); }, call, outputs,
                    outcome.flag, outcome.rejection);
  return outcome;
}

}  // namespace qs::gateway
