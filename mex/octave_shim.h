#pragma once
// The one host call of the gateways that GNU Octave's extension interface lacks:
// mxClassIDFromClassName. Included only in the Octave build (QS_HOST_OCTAVE), after Octave's
// own "mex.h", so the gateways call the same function under MATLAB and Octave.

#include <cstring>

// Class identifier of a class name as the host spells it ("double", "int32", "logical", ...);
// mxUNKNOWN_CLASS for any other text.
inline mxClassID mxClassIDFromClassName(const char* name) {
  struct Entry {
    const char* name;
    mxClassID id;
  };
  static constexpr Entry kClasses[] = {
      {"double", mxDOUBLE_CLASS},
      {"single", mxSINGLE_CLASS},
      {"int8", mxINT8_CLASS},
      {"uint8", mxUINT8_CLASS},
      {"int16", mxINT16_CLASS},
      {"uint16", mxUINT16_CLASS},
      {"int32", mxINT32_CLASS},
      {"uint32", mxUINT32_CLASS},
      {"int64", mxINT64_CLASS},
      {"uint64", mxUINT64_CLASS},
      {"logical", mxLOGICAL_CLASS},
      {"char", mxCHAR_CLASS},
      {"cell", mxCELL_CLASS},
      {"struct", mxSTRUCT_CLASS},
      {"function_handle", mxFUNCTION_CLASS},
  };
  if (name == nullptr) return mxUNKNOWN_CLASS;
  for (const Entry& e : kClasses) {
    if (std::strcmp(name, e.name) == 0) return e.id;
  }
  return mxUNKNOWN_CLASS;
}
