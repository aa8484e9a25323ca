#pragma once
// Test fixture of the two cores: one data set (all inputs of a full-model call), a runner that
// calls a core with poison-filled (NaN) outputs and returns them with the captured console text,
// comparison helpers, and a seeded generator of small random data sets.

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace qs::test {

// Inputs of one call. U is RU x NQ, V is RV x NVCOL (NVCOL >= NQ), C is NM x KC, D is NM x KD,
// all column-major. The reduced model reads U and V as NTH x NQ, so a data set meant for it
// has RU = RV = NTH and KC = KD = 0.
struct Problem {
  std::vector<double> T, X;
  std::vector<double> RNG{0.0, 1.0};
  int NK = 0;
  int OR = 1;
  std::vector<double> U, V;
  int RU = 0, RV = 0, NQ = 0;
  std::vector<double> THETA0, M, C, D;
  int KC = 0, KD = 0;
  double SE = 1.0;
  std::vector<double> NU, J;

  int NT() const { return static_cast<int>(T.size()); }
  int NTH() const { return static_cast<int>(THETA0.size()); }
  int NM() const { return static_cast<int>(M.size()); }
  int NCV() const { return static_cast<int>(NU.size()); }
  int NS() const { return static_cast<int>(J.size()); }
  double& u(int i, int a) { return U[static_cast<std::size_t>(a) * RU + i]; }
  double& v(int i, int b) { return V[static_cast<std::size_t>(b) * RV + i]; }
  double u(int i, int a) const { return U[static_cast<std::size_t>(a) * RU + i]; }
  double v(int i, int b) const { return V[static_cast<std::size_t>(b) * RV + i]; }
};

// Outputs of one call, shaped as the module's outputs (the reduced model leaves the four
// amplitude outputs empty). flag starts at -7 so that an unwritten flag shows.
struct Outputs {
  std::vector<double> SUU, SVV, SBB, SBX, SRSS, SBBC, SBRC, SBBD, SBRD, LIK, EU, EV, EUU, EVV;
  int flag = -7;
  std::string console;
};

enum class Model { full, reduced };
const char* model_name(Model m);
// The model's name, for the test lists.
inline void PrintTo(Model m, std::ostream* os) { *os << model_name(m); }

// Signatures of the straightforward cores, so that another core of the same arguments can be
// run through the same fixture.
using FullCore = void (*)(const double*, const double*, const double*, int, int, const double*,
                          const double*, const double*, const double*, const double*,
                          const double*, double, const double*, const double*, int, int, int,
                          int, int, int, int, int, int, int, int, double*, double*, double*,
                          double*, double*, double*, double*, double*, double*, double*, double*,
                          double*, double*, double*, int&);
using ReducedCore = void (*)(const double*, const double*, const double*, int, int,
                             const double*, const double*, const double*, const double*, double,
                             const double*, const double*, int, int, int, int, int, int, int,
                             double*, double*, double*, double*, double*, double*, double*,
                             double*, double*, double*, int&);

// Outputs sized for the model, every element NaN.
Outputs poisoned_outputs(const Problem& p, Model m);

// One call of the core with poisoned outputs; the console text is captured.
Outputs run_full(const Problem& p, FullCore core = nullptr);        // nullptr: the reference
Outputs run_reduced(const Problem& p, ReducedCore core = nullptr);  // nullptr: the reference
Outputs run(const Problem& p, Model m);

// The console text of `count` B-spline evaluations of value order, and a rejection line.
std::string zero_lines(long count);
std::string rejection_line();  // " Knots outside range in HWARPINV" plus newline

// Number of curves the passes visit: the integer parts of J added up.
int visited_curves(const Problem& p);

// Names and arrays of the outputs, in module order (the amplitude outputs only for the full
// model), for loops over all outputs.
struct NamedArray {
  const char* name;
  const std::vector<double>* values;
};
std::vector<NamedArray> named_outputs(const Outputs& o, Model m);

// Every element of every output within rel * (largest magnitude of want's output) of want.
void expect_outputs_near(const Outputs& got, const Outputs& want, Model m, double rel,
                         const std::string& context);
// No NaN or infinity in any output of the model.
void expect_all_finite(const Outputs& o, Model m, const std::string& context);

// A small random data set from a seed: NQ 1..4, NTH 0..3, KC/KD 0..2 (0 for the reduced model),
// OR 1..4, NK 0..3, 1..4 subjects of 0..3 curves of 0..5 observations (integer parts of NU and
// J with fractions), at times a little beyond the range too, and V with a NaN-filled column
// beyond NQ. The likelihoods stay far from underflow.
Problem random_problem(std::uint64_t seed, Model m);

// The data set with subjects s1 and s2 (zero-based) exchanged, their curves and observations
// moving with them.
Problem swap_subjects(const Problem& p, int s1, int s2);

}  // namespace qs::test
