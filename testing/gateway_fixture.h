#pragma once
// Calls of the modules for the tests: one consistent data set, the same inputs with some of them
// replaced or one element changed, a call through the host stand-in with its console lines, the
// outputs by name, and the same inputs straight into the straightforward passes.
//
// The data set: 2 subjects with 2 curves of 3 observations each (NT = 12) on RNG = [0 10];
// NK = 2, OR = 4 (NM = 6); NTH = 2; NQ = 2; the full model has KC = KD = 1 and 3 x 2 node
// matrices, the reduced model their first NTH rows.

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "host_arrays.h"
#include "host_call.h"
#include "modules.h"

namespace qs::fixture {

using Inputs = std::vector<host::ArrayPtr>;

// The data set as array descriptions, in the module's argument order.
std::vector<host::ArrayDesc> base_descs(const Module& m);
Inputs base_inputs(const Module& m);

// One replaced input, by name.
struct Mod {
  std::string input;
  host::ArrayDesc desc;
};

// True when the module has every input that `mods` replace (C and D only in the full model).
bool applies(const Module& m, const std::vector<Mod>& mods);

// The data set with the mods applied in order.
Inputs inputs_with(const Module& m, const std::vector<Mod>& mods);

// Array descriptions: real double rows x cols (values column-major; empty: zeros), a row, and an
// array of the given dimensions with zeros.
host::ArrayDesc dbl(std::size_t rows, std::size_t cols, std::vector<double> values = {});
host::ArrayDesc row(std::vector<double> values);
host::ArrayDesc dims(std::vector<mwSize> dims);

// Same class and shape, element `index` (column-major) of the named input set to v.
void set_element(const Module& m, Inputs& in, std::string_view input, std::size_t index, double v);

// The result of one call and what it printed on standard output.
struct Outcome {
  const Module* module = nullptr;
  host::CallResult r;
  std::string console;
  // Values of the named output (column-major); empty when the call failed.
  std::vector<double> out(std::string_view output) const;
};

// nlhs < 0: the module's count. nrhs < 0 passes all inputs; otherwise the first nrhs, repeating
// the last input past the end.
Outcome call(const Module& m, const Inputs& in, int nlhs = -1, int nrhs = -1);

// The same inputs straight into the straightforward passes (no gateway), with the counts the
// gateway's checks derive from the shapes; outputs poisoned with NaN beforehand. For inputs that
// pass the checks only (throws std::invalid_argument otherwise). A log-scale module gets the
// natural-scale passes (LIK where it has LOGLIK).
struct ReferenceResult {
  int flag = -1;
  std::vector<std::vector<double>> outputs;  // in output order
  std::string console;
};
ReferenceResult reference_call(const Module& m, const Inputs& in);

// The module's name as the name of a parameterised test case ("quadstats_mex").
std::string module_param_name(const testing::TestParamInfo<const Module*>& info);

}  // namespace qs::fixture
