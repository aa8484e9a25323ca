// Writes the seed corpus of the fuzz targets: valid calls of each model that reach the core (the
// one-observation example, a small data set with every count above 1, empty data, a subject
// without curves, fractional counts, a rejected knot sequence, extreme noise levels, long curves
// whose likelihood leaves the double range), the same for a module and its log-scale form.
//
// Usage: make_corpus <corpus dir>   (writes <dir>/fuzz_quadstats_mex/, .../fuzz_quadstats0_mex/,
// .../fuzz_quadstats_log_mex/ and .../fuzz_quadstats0_log_mex/)

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "call_decoder.h"

namespace {

using qs::host::ArrayDesc;

ArrayDesc mat(std::size_t rows, std::size_t cols, std::vector<double> values) {
  ArrayDesc d;
  d.dims = {rows, cols};
  d.values = std::move(values);
  return d;
}
ArrayDesc row(std::vector<double> v) { return mat(1, v.size(), v); }
ArrayDesc col(std::vector<double> v) { return mat(v.size(), 1, v); }
ArrayDesc scalar(double v) { return mat(1, 1, {v}); }
ArrayDesc zeros(std::size_t rows, std::size_t cols) {
  return mat(rows, cols, std::vector<double>(rows * cols, 0.0));
}

// A data set of the full model; the reduced call drops C and D and keeps NTH rows of U and V.
struct DataSet {
  std::string name;
  std::vector<double> T, X, RNG;
  std::size_t NK, OR;
  std::size_t RU, RV, NQ;
  std::vector<double> U, V, THETA0, M, C, D;
  std::size_t KC, KD;
  double SE;
  std::vector<double> NU, J;
};

// Deterministic values in [lo, hi).
struct Lcg {
  unsigned long long s = 12345;
  double next(double lo, double hi) {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    return lo + (hi - lo) * static_cast<double>(s >> 11) / 9007199254740992.0;
  }
};

std::vector<DataSet> data_sets() {
  std::vector<DataSet> sets;
  // One observation, NQ = 1, the identity warping.
  sets.push_back({"one_observation",
                  {0},
                  {3},
                  {0, 1},
                  0,
                  1,
                  1,
                  1,
                  1,
                  {0},
                  {0},
                  {0},
                  {2},
                  {},
                  {},
                  0,
                  0,
                  1.0,
                  {1},
                  {1}});

  // Two subjects with two curves of three observations, NK = 2, OR = 4, NTH = 2, NQ = 3, KC = KD
  // = 1.
  Lcg g;
  DataSet s{"small", {}, {},  {0, 10},      2,     4, 3, 3, 3, {}, {}, {0, 0}, {}, {}, {},
            1,       1,  0.5, {3, 3, 3, 3}, {2, 2}};
  for (int c = 0; c < 4; ++c) {
    for (double t : {1.0, 5.0, 9.0}) {
      s.T.push_back(t + g.next(-0.5, 0.5));
      s.X.push_back(std::sin(t / 3) + g.next(-0.2, 0.2));
    }
  }
  for (int i = 0; i < 9; ++i) s.U.push_back(g.next(-0.3, 0.3));
  for (int i = 0; i < 9; ++i) s.V.push_back(g.next(-0.3, 0.3));
  for (int i = 0; i < 6; ++i) s.M.push_back(g.next(-1, 1));
  for (int i = 0; i < 6; ++i) s.C.push_back(g.next(0, 0.5));
  for (int i = 0; i < 6; ++i) s.D.push_back(g.next(0, 0.5));
  sets.push_back(s);

  // No nodes, no subjects, no curves.
  sets.push_back(
      {"empty", {}, {}, {0, 1}, 1, 2, 1, 1, 0, {}, {}, {0}, {0, 0, 0}, {}, {}, 0, 0, 1.0, {}, {}});

  // A subject without curves beside one with a curve; counts given as 3.9 and -0.5 style fractions.
  sets.push_back({"fractional_counts",
                  {0.1, 0.5, 0.9},
                  {1, 2, 1},
                  {0, 1},
                  0,
                  2,
                  1,
                  1,
                  2,
                  {0, 0.1},
                  {-0.1, 0.1},
                  {0},
                  {1, 1},
                  {},
                  {},
                  0,
                  0,
                  1.0,
                  {3.9},
                  {-0.5, 1.2}});

  // A mean knot pushed onto the range end: the warping rejects it and the call fails.
  sets.push_back({"rejected_knots",
                  {0.5},
                  {1},
                  {0, 1},
                  0,
                  1,
                  1,
                  1,
                  1,
                  {0},
                  {0},
                  {800},
                  {1},
                  {},
                  {},
                  0,
                  0,
                  1.0,
                  {1},
                  {1}});

  // Tiny and huge noise levels: the likelihood underflows or is nearly flat.
  DataSet tiny = sets[1];
  tiny.name = "tiny_se";
  tiny.SE = 1e-150;
  sets.push_back(tiny);
  DataSet huge = sets[1];
  huge.name = "huge_se";
  huge.SE = 1e150;
  sets.push_back(huge);

  // One curve of 200 observations around a constant mean curve (equal coefficients, so the fit
  // is the constant under every warping and amplitude score): with SE = 0.001 and residuals of
  // at most 0.0005 the log-likelihood is about +1190 (LIK overflows on the natural scale), with
  // SE = 1 and residuals of 3 about -1080 (LIK underflows); the log-scale modules return both.
  DataSet longc{"long_curve_small_se",
                {},
                {},
                {0, 10},
                2,
                4,
                2,
                2,
                2,
                {0, 0.1, 0.05, -0.1},
                {-0.05, 0.2, 0.1, -0.2},
                {0},
                std::vector<double>(6, 1.5),
                std::vector<double>(6, 0.0),
                std::vector<double>(6, 0.0),
                1,
                1,
                0.001,
                {200},
                {1}};
  for (int j = 0; j < 200; ++j) {
    longc.T.push_back(10.0 * j / 199);
    longc.X.push_back(1.5 + g.next(-0.0005, 0.0005));
  }
  sets.push_back(longc);
  DataSet far = longc;
  far.name = "long_curve_large_residuals";
  far.SE = 1.0;
  for (std::size_t j = 0; j < far.X.size(); ++j) far.X[j] = 1.5 + (j % 2 ? 3.0 : -3.0);
  sets.push_back(far);
  return sets;
}

std::vector<ArrayDesc> full_call(const DataSet& d) {
  return {row(d.T),
          col(d.X),
          row(d.RNG),
          zeros(1, d.NK),
          zeros(1, d.OR),
          mat(d.RU, d.NQ, d.U),
          mat(d.RV, d.NQ, d.V),
          col(d.THETA0),
          col(d.M),
          mat(d.M.size(), d.KC, d.C),
          mat(d.M.size(), d.KD, d.D),
          scalar(d.SE),
          row(d.NU),
          row(d.J)};
}

// Rows 1..NTH of a node matrix with `rows` rows.
std::vector<double> first_rows(const std::vector<double>& m, std::size_t rows, std::size_t keep,
                               std::size_t cols) {
  std::vector<double> out;
  for (std::size_t c = 0; c < cols; ++c)
    for (std::size_t r = 0; r < keep; ++r) out.push_back(m[c * rows + r]);
  return out;
}

std::vector<ArrayDesc> reduced_call(const DataSet& d) {
  const std::size_t nth = d.THETA0.size();
  return {row(d.T),
          col(d.X),
          row(d.RNG),
          zeros(1, d.NK),
          zeros(1, d.OR),
          mat(nth, d.NQ, first_rows(d.U, d.RU, nth, d.NQ)),
          mat(nth, d.NQ, first_rows(d.V, d.RV, nth, d.NQ)),
          col(d.THETA0),
          col(d.M),
          scalar(d.SE),
          row(d.NU),
          row(d.J)};
}

void write(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(file, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus dir>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path root = argv[1];
  // The log-scale modules take the same inputs: each gets the seeds of its model.
  const char* full_targets[] = {"fuzz_quadstats_mex", "fuzz_quadstats_log_mex"};
  const char* reduced_targets[] = {"fuzz_quadstats0_mex", "fuzz_quadstats0_log_mex"};
  for (const char* t : full_targets) std::filesystem::create_directories(root / t);
  for (const char* t : reduced_targets) std::filesystem::create_directories(root / t);
  int n = 0;
  for (const DataSet& d : data_sets()) {
    if (d.NQ > 0 && d.U.size() != d.RU * d.NQ) {
      std::fprintf(stderr, "data set %s: U has %zu values\n", d.name.c_str(), d.U.size());
      return 1;
    }
    for (const char* t : full_targets)
      write(root / t / ("seed_" + d.name), qs::fuzz::encode_call(14, full_call(d)));
    for (const char* t : reduced_targets)
      write(root / t / ("seed_" + d.name), qs::fuzz::encode_call(10, reduced_call(d)));
    ++n;
  }
  std::printf("wrote %d seeds per target into %s\n", n, root.c_str());
  return 0;
}
