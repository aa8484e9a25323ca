#pragma once
// Inputs of the two gateways for the tests: one consistent data set, and the same inputs with
// some of them replaced.
//
// The data set: 2 subjects with 2 and 1 curves of 4, 3 and 5 observations (NT = 12) on
// RNG = [0 1]; NK = 2, OR = 3 (NM = 5); NTH = 2; KC = KD = 1; NQ = 3; the full model's U and V
// are 4 x 3 (one row beyond NTH + KC), the reduced model's their first NTH rows.

#include <cstddef>
#include <string>
#include <vector>

#include "host_arrays.h"
#include "host_call.h"

namespace qs::gwtest {

enum FullInput {
  F_T,
  F_X,
  F_RNG,
  F_NKV,
  F_ORV,
  F_U,
  F_V,
  F_THETA0,
  F_M,
  F_C,
  F_D,
  F_SE,
  F_NU,
  F_J,
  F_COUNT
};
enum ReducedInput {
  R_T,
  R_X,
  R_RNG,
  R_NKV,
  R_ORV,
  R_U,
  R_V,
  R_THETA0,
  R_M,
  R_SE,
  R_NU,
  R_J,
  R_COUNT
};

// One replaced input.
struct Mod {
  int input;
  host::ArrayDesc desc;
};

// Real double rows x cols array; values column-major (empty: zeros).
host::ArrayDesc dbl(std::size_t rows, std::size_t cols, std::vector<double> values = {});
host::ArrayDesc row(std::vector<double> values);
host::ArrayDesc of_class(mxClassID cls, std::size_t rows, std::size_t cols);

std::vector<host::ArrayDesc> full_specs();
std::vector<host::ArrayDesc> reduced_specs();

// Owned input arrays built from descs, with the mods applied in order.
std::vector<host::ArrayPtr> build(std::vector<host::ArrayDesc> descs, const std::vector<Mod>& mods);

// Calls the gateway with the inputs (all, or the first nrhs of them repeated cyclically when
// nrhs differs from their count) and nlhs outputs.
host::CallResult call(host::Gateway gateway, const std::vector<host::ArrayPtr>& inputs, int nlhs,
                      int nrhs = -1);

}  // namespace qs::gwtest
