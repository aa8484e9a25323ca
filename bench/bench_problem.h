#pragma once
// Benchmark problems drawn from the full model itself: per subject a random subject effect,
// per curve a random curve effect, observation times warped from a common axis, values of the
// mean curve with amplitude terms plus normal noise; quadrature nodes drawn from the same
// effect distributions. SE is set close to the noise level so every subject's likelihood
// stays inside the double range.

#include <cstdint>
#include <vector>

namespace qs::bench {

struct BenchShape {
  int NS = 20, curves = 5, obs = 100, NQ = 12, NTH = 4, NK = 10, OR = 4, KC = 2, KD = 2;
  int RU = 6, RV = 6;
  double noise = 0.2;
};

struct BenchProblem {
  std::vector<double> T, X, RNG, U, V, THETA0, M, C, D, NU, J;
  double SE = 0.0;
  int NK = 0, OR = 0, NS = 0, NCV = 0, NT = 0, NQ = 0, KC = 0, KD = 0, NTH = 0, NM = 0;
  int RU = 0, RV = 0;
};

BenchProblem draw_problem(const BenchShape& shape, std::uint64_t seed);

// The benchmark's large shape (the medium one is BenchShape{}).
BenchShape large_shape();

// The outputs of one full-model call, allocated once.
struct FullOutputs {
  std::vector<double> SUU, SVV, SBB, SBX, SRSS, SBBC, SBRC, SBBD, SBRD, LIK, EU, EV, EUU, EVV;
  int flag = -1;
  explicit FullOutputs(const BenchProblem& p);
};

// One call of the fast engine (nthreads) or, with nthreads < 0, of the straightforward passes.
void call_full(const BenchProblem& p, FullOutputs& out, int nthreads);

// One call of the log-scale full core (LOGLIK in out.LIK).
void call_full_log(const BenchProblem& p, FullOutputs& out, int nthreads);

// One call of the reduced core, natural or log scale, on a problem drawn with KC = KD = 0 and
// RU = RV = NTH (outputs 6 to 9 of `out` stay empty).
void call_reduced(const BenchProblem& p, FullOutputs& out, int nthreads);
void call_reduced_log(const BenchProblem& p, FullOutputs& out, int nthreads);

}  // namespace qs::bench
