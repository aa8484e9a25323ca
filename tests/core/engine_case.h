#pragma once
// Test cases for the engine: the inputs of one core call, drawn from the model on seeded
// random shapes, and the outputs of one call by the engine or by the straightforward passes.

#include <cstdint>
#include <string>
#include <vector>

#include "console/console.h"
#include "core/engine.h"
#include "testing/core_case.h"

namespace qs::test {

// A random shape. Subjects get min_curves..max_curves curves of min_obs..max_obs observations;
// extra_* add rows to U, V (beyond NTH + KC, NTH + KD) and columns to V; unvisited_curves curves
// follow the last subject's; outside puts some times below lo and above hi.
struct Shape {
  int NS = 3, max_curves = 3, max_obs = 6, NQ = 3, NTH = 2, NK = 3, OR = 4, KC = 1, KD = 1;
  int min_curves = 0, min_obs = 0;
  int extra_ru = 0, extra_rv = 0, extra_vcols = 0, unvisited_curves = 0;
  double noise = 0.2;  // standard deviation of the data noise; SE is drawn near it
  double warp = 0.3;   // scale of the warping parameters
  bool outside = true;
  bool fractional_counts = true;  // NU, J carry fractional parts (truncated by the cores)
};

// Draws a case from the model: curve c of subject s at a random node pair, the mean curve
// with amplitude terms plus normal noise at unsorted times. `reduced`: node matrices with
// NTH rows and no C, D.
EngineCase random_case(const Shape& shape, std::uint64_t seed, bool reduced);

// The B-spline of the case's order on its NK uniform interior breakpoints with coefficients
// coef, at t clamped to the range.
double spline_at(const EngineCase& c, double t, const double* coef);

// The engine's input for a case, reading the case's arrays in place (its counts and node
// matrices as drawn: a reduced case has KC = KD = 0 and NTH-row node matrices).
EngineInput engine_input(const EngineCase& c);

enum class Impl { engine, reference };

// `console` is passed to the engine (the straightforward passes always write their lines).
CallResult run_full(const EngineCase& c, Impl impl, int nthreads = 0,
                    ConsoleLines console = ConsoleLines::write);
CallResult run_reduced(const EngineCase& c, Impl impl, int nthreads = 0,
                       ConsoleLines console = ConsoleLines::write);

// Every output of `fast` within tol * (largest magnitude of that output in `ref`) of `ref`,
// NaN exactly where `ref` has NaN; same flag and console text. Reports through gtest.
void expect_agree(const CallResult& fast, const CallResult& ref, const std::string& label,
                  double tol = 1e-10);

// Same flag, console and outputs bit for bit.
void expect_identical(const CallResult& a, const CallResult& b, const std::string& label);

}  // namespace qs::test
