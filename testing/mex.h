#pragma once
// Host stand-in: the extension-module interface that the gateways use, declared and implemented
// here (mxhost.cpp) so the gateway sources build and run without a MATLAB or Octave process.
//
// Arrays (mxArray) are opaque: class, complexity, sparsity, dimensions and data, as a real host
// keeps them. The data of an array is one heap block of exactly numel elements of its class
// (nonzeros only for a sparse array, real part only for a complex one), so a gateway that reads
// an int32 or sparse input as numel doubles reads past the block and the sanitizer sees it.
// An empty array has no data block: mxGetPr gives nullptr.
//
// mexErrMsgIdAndTxt and mexErrMsgTxt throw qs::host::MexError (host_error.h) and do
// not return, as the host's error call does not.

#include <cstddef>

using mwSize = std::size_t;
using mwIndex = std::size_t;

enum mxClassID {
  mxUNKNOWN_CLASS = 0,
  mxDOUBLE_CLASS,
  mxSINGLE_CLASS,
  mxINT8_CLASS,
  mxUINT8_CLASS,
  mxINT16_CLASS,
  mxUINT16_CLASS,
  mxINT32_CLASS,
  mxUINT32_CLASS,
  mxINT64_CLASS,
  mxUINT64_CLASS,
  mxLOGICAL_CLASS,
  mxCHAR_CLASS,
  mxCELL_CLASS,
  mxSTRUCT_CLASS,
  mxFUNCTION_CLASS,
};

enum mxComplexity { mxREAL = 0, mxCOMPLEX };

struct mxArray;

extern "C" {

// Real part of the data, reinterpreted as doubles whatever the class; nullptr when empty.
double* mxGetPr(const mxArray* a);
// Rows; columns as the product of all trailing dimensions.
std::size_t mxGetM(const mxArray* a);
std::size_t mxGetN(const mxArray* a);
mwSize mxGetNumberOfDimensions(const mxArray* a);
bool mxIsDouble(const mxArray* a);
bool mxIsComplex(const mxArray* a);
bool mxIsSparse(const mxArray* a);

// New real or complex double matrix, zero-filled.
mxArray* mxCreateDoubleMatrix(mwSize m, mwSize n, mxComplexity complexity);
// New numeric array of ndim dimensions (fewer than 2 are padded to 2, trailing 1s kept),
// zero-filled.
mxArray* mxCreateNumericArray(mwSize ndim, const mwSize* dims, mxClassID classid,
                              mxComplexity complexity);
// Class id of a class name ("double", "single", "int32", ...); mxUNKNOWN_CLASS for any other.
mxClassID mxClassIDFromClassName(const char* name);
void mxDestroyArray(mxArray* a);

// printf-style message; does not return.
[[noreturn]] void mexErrMsgIdAndTxt(const char* id, const char* fmt, ...);
[[noreturn]] void mexErrMsgTxt(const char* text);

}  // extern "C"
