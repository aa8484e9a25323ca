#pragma once
// The error that the host stand-in raises for mexErrMsgIdAndTxt / mexErrMsgTxt, and for its own
// failures (an array too large to create, the allocation limit reached).

#include <stdexcept>
#include <string>

namespace qs::host {

struct MexError : std::runtime_error {
  MexError(std::string id_, std::string text_)
      : std::runtime_error(text_), id(std::move(id_)), text(std::move(text_)) {}
  std::string id;
  std::string text;
};

}  // namespace qs::host
