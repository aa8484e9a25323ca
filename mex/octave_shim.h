#pragma once
// The one host call of the gateways that GNU Octave's extension interface lacks:
// mxClassIDFromClassName. Included only in the Octave build (QS_HOST_OCTAVE), after Octave's
// own "mex.h", so the gateways call the same function under MATLAB and Octave.

#include "mex/class_names.h"

inline mxClassID mxClassIDFromClassName(const char* name) {
  return qs::gateway::class_id_of_name(name);
}
