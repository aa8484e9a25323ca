#pragma once
// The ordered checks of one module call, shared by every gateway and by every host binding.
//
// Host-independent: a binding describes each argument it received as an Arg (is it a real, full
// double array; its rows and columns; its data) and gets back either the first failure, as the
// identifier and message to raise, or the checked call (data pointers and every count the core
// takes). The MATLAB/Octave gateways (mex/gateway_run.h) and the Python binding both raise
// exactly these identifiers and texts, in this order.
//
// Use:
//   const ModuleDesc& module = kQuadstats;
//   if (Failure f = check_counts(module, nlhs, nrhs)) raise(f);
//   Arg args[14] = ...;                         // module.inputs.size() of them, argument order
//   CallData call;
//   if (Failure f = check_inputs(module, args, call)) raise(f);
//   for (k ...) output_shape(module, call, k);  // create the outputs, in order
//   ... call the core with `call` ...
//   if (Failure f = outcome_failure(module, outcome)) raise(f);
//
// The order of the checks: the number of inputs, the number of outputs, the class of every input
// in argument order, then the shapes input by input (T, X, RNG, NKV, ORV, THETA0, M, the
// consistency of M, the rows of C and D in the full model, SE, NU, J), then what the core needs
// beyond the shapes: a spline order, enough node rows and columns (full) or node values
// (reduced), array sizes within 32-bit counts, a range when THETA0 is empty, a usable SE, and
// counts in NU and J that stay within the data.

#include <cstdint>
#include <span>

#include "core/knot_rejection.h"

namespace qs::checks {

// Input and output slots of the two models, in argument order.
namespace full {
enum Input : int { T, X, RNG, NKV, ORV, U, V, THETA0, M, C, D, SE, NU, J, kInputs };
inline constexpr int kOutputs = 14;
}  // namespace full
namespace reduced {
enum Input : int { T, X, RNG, NKV, ORV, U, V, THETA0, M, SE, NU, J, kInputs };
inline constexpr int kOutputs = 10;
}  // namespace reduced

enum class Model {
  full,     // C and D inputs; node matrices RU x NQ and RV x (>= NQ) with RU >= NTH + KC
  reduced,  // no amplitude inputs; node matrices read as NTH x NQ, column after column
};

enum class Outcome {
  error_flag,      // natural scale: a rejected knot sequence is the core's flag ("...:errorFlag")
  knots_rejected,  // log scale: the core says which sequence failed ("...:knotsRejected")
};

// What the checks need to know of a module.
struct ModuleDesc {
  const char* module;  // host function, "quadstats_mex"
  const char* prefix;  // identifier prefix, "quadstats" (identifiers "quadstats:nrhs", ...)
  const char* name;    // the module in messages, "QUADSTATS"
  Model model;         // which inputs and which node checks
  Outcome outcome;     // what a flag of the core means
  std::span<const char* const> inputs;   // input names in argument order
  std::span<const char* const> outputs;  // output names in order
};

extern const ModuleDesc kQuadstats;      // quadstats_mex: 14 inputs, 14 outputs
extern const ModuleDesc kQuadstats0;     // quadstats0_mex: 12 inputs, 10 outputs
extern const ModuleDesc kQuadstatsLog;   // quadstats_log_mex: as kQuadstats, LOGLIK for LIK
extern const ModuleDesc kQuadstats0Log;  // quadstats0_log_mex: as kQuadstats0, LOGLIK for LIK

// One argument as the host handed it over. `columns` is the product of every dimension after
// the first (a 2 x 3 x 4 array has 12 columns). `data` is read only when real_double, and then
// holds rows * columns values in column-major order (it may be null when the array is empty).
struct Arg {
  bool real_double = false;  // class double, not complex, not sparse
  std::uint64_t rows = 0;
  std::uint64_t columns = 0;
  const double* data = nullptr;
};

// A failed check: the identifier ("quadstats:nrhs") and the message ("14 inputs required."), in
// plain character arrays, so a failure owns no memory and survives a host error that does not
// unwind the stack.
struct Failure {
  char id[64] = {};
  char text[320] = {};
  explicit operator bool() const { return id[0] != '\0'; }
};

// A checked call: the data of every input and every count the core takes. In the reduced model
// C and D are null, KC = KD = 0 and RU = RV = NTH (the node matrices are read as NTH x NQ).
// Every count, and every array size formed from them, is at most 2147483647.
struct CallData {
  const double* T = nullptr;
  const double* X = nullptr;
  const double* RNG = nullptr;
  const double* U = nullptr;
  const double* V = nullptr;
  const double* THETA0 = nullptr;
  const double* M = nullptr;
  const double* C = nullptr;
  const double* D = nullptr;
  double SE = 0.0;
  const double* NU = nullptr;
  const double* J = nullptr;
  int NT = 0, NK = 0, OR = 0, NQ = 0, NQ2 = 0, RU = 0, RV = 0, NTH = 0, NM = 0, KC = 0, KD = 0;
  int NCV = 0, NS = 0;
};

// The first two checks: nrhs and nlhs against the module's counts.
Failure check_counts(const ModuleDesc& module, int nlhs, int nrhs);

// Every other check, in order, on module.inputs.size() arguments; fills `call` when all pass.
Failure check_inputs(const ModuleDesc& module, const Arg* args, CallData& call);

// Dimensions of output k (0-based) of a checked call: 2 or 3 of them (a 3-D output keeps its
// third dimension also when it is 0 or 1).
struct OutputShape {
  int ndims = 2;
  std::uint64_t dims[3] = {0, 0, 0};
};
OutputShape output_shape(const ModuleDesc& module, const CallData& call, int k);

// What the core's call gave: its flag and, for the log-scale cores, the rejected sequence.
struct CoreOutcome {
  int flag = 0;
  KnotRejection rejection;
};

// The failure of a core call that returned (none when the flag is 0): "QUADSTATS is returning
// an error flag." for the natural-scale modules; for the log-scale ones the rejected sequence,
// the failed check and what to check.
Failure outcome_failure(const ModuleDesc& module, const CoreOutcome& outcome);

// The failure of a core call that threw: its scratch could not be allocated, or another system
// resource (a thread) was not available.
enum class CoreFault { out_of_memory, no_resource };
Failure fault_failure(const ModuleDesc& module, CoreFault fault);

}  // namespace qs::checks
