#pragma once
// Valid calls of both modules and ways to spoil one input, for the bad-input and extreme-value
// tests. The base data set: 2 subjects with 2 curves of 3 observations each (NT = 12) on
// RNG = [0 10]; NK = 2, OR = 4 (NM = 6); NTH = 2; NQ = 2; the full model has KC = KD = 1 and
// 3 x 2 node matrices, the reduced model their first NTH rows.

#include <string>
#include <vector>

#include "host_arrays.h"
#include "host_call.h"

namespace qs::hostile {

struct ModuleDef {
  const char* name;    // "quadstats_mex"
  const char* prefix;  // identifier component, "quadstats"
  const char* upper;   // name in the error-flag message, "QUADSTATS"
  host::Gateway gateway;
  int nrhs;
  int nlhs;
  bool full;
  std::vector<std::string> inputs;   // input names in argument order
  std::vector<std::string> outputs;  // output names in order
  int in(const std::string& input_name) const;    // slot of an input
  int out(const std::string& output_name) const;  // slot of an output
};

const ModuleDef& full_module();
const ModuleDef& reduced_module();

using Inputs = std::vector<host::ArrayPtr>;

Inputs base_inputs(const ModuleDef& m);

// Same class and shape, element `index` (column-major) set to v.
void set_element(Inputs& in, int slot, std::size_t index, double v);

// The result of one call and what it printed on standard output.
struct Outcome {
  host::CallResult r;
  std::string console;
  std::vector<double> out(const ModuleDef& m, const std::string& name) const;
};

// nrhs < 0 passes all inputs; otherwise the first nrhs (repeating the last input past the end).
Outcome call(const ModuleDef& m, const Inputs& in, int nlhs = -1, int nrhs = -1);

// The same inputs straight into the straightforward passes (no gateway), with the counts a
// gateway derives from the shapes; outputs poisoned with NaN beforehand. For valid calls only.
struct ReferenceResult {
  int flag = -1;
  std::vector<std::vector<double>> outputs;  // in output order
  std::string console;
};
ReferenceResult reference_call(const ModuleDef& m, const Inputs& in);

}  // namespace qs::hostile
