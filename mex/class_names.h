#pragma once
// The class names of the extension interface and their class identifiers ("double" ->
// mxDOUBLE_CLASS, ...), as mxClassIDFromClassName maps them, for a host that lacks that call
// (GNU Octave; the tests' host stand-in). Included after the host's own "mex.h".

#include <cstring>

namespace qs::gateway {

// mxUNKNOWN_CLASS for a name that is not a class name (and for null).
inline mxClassID class_id_of_name(const char* name) {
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

}  // namespace qs::gateway
