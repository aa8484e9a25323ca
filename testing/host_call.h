#pragma once
// Calling a gateway through the host stand-in, as the host calls a module's entry.
//
// The output slots are a heap array of exactly max(nlhs, 1) entries and the input slots one of
// exactly nrhs entries, so a gateway that touches a slot past them is seen by the sanitizer.
// When the gateway raises an error the host frees every array the call created (the user never
// sees them); when it returns, the arrays in the output slots go to the caller and any other array
// it created and did not destroy is counted as stray (and freed). The data of every input is
// compared before and after the call: inputs must never be written.

#include <cstddef>
#include <initializer_list>
#include <string>
#include <vector>

#include "host_arrays.h"
#include "mex.h"

namespace qs::host {

using Gateway = void (*)(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

struct CallResult {
  bool ok = false;                 // returned normally
  bool host_error = false;         // left through mexErrMsgIdAndTxt / mexErrMsgTxt
  bool foreign_exception = false;  // any other exception escaped the gateway (a real host crashes)
  std::string id;                  // of the host error
  std::string text;                // of the host error, or what() of a foreign exception
  std::vector<ArrayPtr> outputs;  // nlhs slots on success; nullptr where the gateway left one empty
  int unassigned_outputs = 0;     // output slots left empty on success
  int foreign_outputs = 0;        // output slots holding an array this call did not create
  std::size_t created = 0;        // arrays created during the call
  std::size_t stray = 0;          // created, not returned, not destroyed (success only)
  std::size_t inputs_modified = 0;  // inputs whose class, shape or data changed
};

CallResult call_gateway(Gateway gateway, int nlhs, const std::vector<const mxArray*>& inputs);

// Convenience: the inputs as owned arrays.
std::vector<const mxArray*> raw(const std::vector<ArrayPtr>& inputs);

}  // namespace qs::host
