#pragma once
// The inputs of one call of either core and the outputs of one call, as the core tests, the
// long double oracle and the fuzz checks hold them (plain vectors, column-major as the cores
// read them).

#include <string>
#include <vector>

namespace qs::test {

// Inputs of one call of either core (the reduced model reads U, V as NTH x NQ).
struct EngineCase {
  std::vector<double> T, X, RNG, U, V, THETA0, M, C, D, NU, J;
  double SE = 1.0;
  int NK = 0, OR = 1, NS = 0, NCV = 0, NT = 0, NQ = 0, KC = 0, KD = 0, NTH = 0, NM = 1;
  int RU = 0, RV = 0;
};

// Outputs in module order (full model: 14, reduced: 10), poison-filled before the call.
struct CallResult {
  std::vector<std::string> names;
  std::vector<std::vector<double>> outputs;
  int flag = -1;
  std::string console;  // captured standard output of the call
};

}  // namespace qs::test
