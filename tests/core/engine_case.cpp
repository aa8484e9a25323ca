/*
 * Builds seeded random inputs for the core calls, runs them through the engine or the reference
 * passes, and compares the results. A drawn case owns its arrays. The run functions lend those
 * arrays to the chosen implementation and return its flag, captured stdout and named outputs as
 * one result. Outputs start out as NaN, so an element that only one side leaves unwritten shows up
 * in the comparison. Comparison is either within a tolerance scaled per output or bit for bit.
 */
#include "engine_case.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "core/quadstats.h"
#include "core/quadstats0.h"
#include "core/reference/quadstats0_reference.h"
#include "core/reference/quadstats_reference.h"
#include "splines/bspl2.h"

namespace qs::test {

namespace {

// Marks output elements that a call has not written. expect_agree accepts NaN only where the
// reference has NaN too, so an element skipped by the engine alone is reported.
constexpr double kPoison = std::numeric_limits<double>::quiet_NaN();

// B-spline of order kord on nk uniform interior breakpoints of [lo, hi], coefficients coef.
double spline_at(double t, double lo, double hi, int nk, int kord, const double* coef) {
  std::vector<double> brk(static_cast<std::size_t>(nk) + 2);
  // The two range ends are breakpoints too: nk = 3 on [0, 1] gives 0, 0.25, 0.5, 0.75, 1. With nk
  // = 0 the divisor is 1 and only the ends remain.
  for (int k = 0; k < nk + 2; ++k) brk[std::size_t(k)] = lo + (hi - lo) * k / (nk + 1);
  const int l = bspl2_knot_count(kord, nk + 2);
  std::vector<double> tt(static_cast<std::size_t>(l)), b(static_cast<std::size_t>(kord)),
      work(2 * std::size_t(kord));
  bspl2_extended_knots(brk.data(), nk + 2, kord, tt.data());
  // Clamping gives a time outside the range the value at the nearer end. The returned index is
  // that of the first coefficient the row applies to, so the sum needs only kord terms.
  const int first = bspl2_row(std::clamp(t, lo, hi), kord, tt.data(), l, b.data(), work.data());
  double y = 0.0;
  for (int r = 0; r < kord; ++r) y += b[std::size_t(r)] * coef[first + r];
  return y;
}

}  // namespace

double spline_at(const EngineCase& c, double t, const double* coef) {
  return spline_at(t, c.RNG[0], c.RNG[1], c.NK, c.OR, coef);
}

// Every draw comes from this one generator in program order, so adding, removing or moving a draw
// changes all later values of a seed. Tests that depend on a particular seed then see a different
// case.
EngineCase random_case(const Shape& shape, std::uint64_t seed, bool reduced) {
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> normal(0.0, 1.0);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  // Both bounds are included, and lo must not exceed hi; a shape therefore needs min_curves <=
  // max_curves and min_obs <= max_obs.
  auto uniform_int = [&](int lo, int hi) {
    return std::uniform_int_distribution<int>(lo, hi)(rng);
  };

  EngineCase c;
  const double lo = -1.0 + 2.0 * unit(rng);
  const double hi = lo + 0.5 + 3.0 * unit(rng);
  c.RNG = {lo, hi};
  c.NK = shape.NK;
  c.OR = shape.OR;
  c.NM = c.NK + c.OR;
  c.NQ = shape.NQ;
  c.NTH = shape.NTH;
  // Zero counts leave C and D empty and switch off the amplitude loops below, so the reduced case
  // needs no separate path.
  c.KC = reduced ? 0 : shape.KC;
  c.KD = reduced ? 0 : shape.KD;
  // Each column of U holds NTH warping values, then KC scores, then the extra rows; V has the same
  // layout with KD. With NTH = 2, KC = 1 and no extra rows, RU is 3 and the score is in row 2.
  c.RU = reduced ? c.NTH : c.NTH + c.KC + shape.extra_ru;
  c.RV = reduced ? c.NTH : c.NTH + c.KD + shape.extra_rv;
  c.NS = shape.NS;

  c.THETA0.resize(std::size_t(c.NTH));
  for (double& v : c.THETA0) v = shape.warp * normal(rng);
  c.M.resize(std::size_t(c.NM));
  for (double& v : c.M) v = 2.0 * normal(rng);
  c.C.resize(std::size_t(c.NM) * std::size_t(c.KC));
  for (double& v : c.C) v = 0.5 * normal(rng);
  c.D.resize(std::size_t(c.NM) * std::size_t(c.KD));
  for (double& v : c.D) v = 0.5 * normal(rng);
  // Extra columns of V are filled with random values, but node b below is drawn from the first NQ
  // columns only.
  const int vcols = c.NQ + (reduced ? 0 : shape.extra_vcols);
  c.U.resize(std::size_t(c.RU) * std::size_t(c.NQ));
  c.V.resize(std::size_t(c.RV) * std::size_t(vcols));
  // Storage is by column: row i of node a is at a * RU + i. Only the first NTH rows are scaled by
  // warp; scores keep unit deviation.
  for (int a = 0; a < c.NQ; ++a)
    for (int i = 0; i < c.RU; ++i)
      c.U[std::size_t(a * c.RU + i)] = (i < c.NTH ? shape.warp : 1.0) * normal(rng);
  for (int b = 0; b < vcols; ++b)
    for (int i = 0; i < c.RV; ++i)
      c.V[std::size_t(b * c.RV + i)] = (i < c.NTH ? shape.warp : 1.0) * normal(rng);

  // SE lies between 0.8 and 1.2 times the noise; noise 0.2 gives 0.16 to 0.24.
  c.SE = shape.noise * (0.8 + 0.4 * unit(rng));
  std::vector<double> coef(std::size_t(c.NM));
  for (int s = 0; s < c.NS; ++s) {
    const int js = uniform_int(shape.min_curves, shape.max_curves);
    // The added fraction stays below 0.9, so a count of 2 is stored as at most 2.9 and truncates
    // back to 2.
    c.J.push_back(js + (shape.fractional_counts ? 0.9 * unit(rng) : 0.0));
    // One node a serves all curves of the subject, while b is drawn anew for each curve. Without
    // nodes the range 0..NQ-1 would be empty, hence the guard; the loops below also skip U and V
    // then, as they have no columns.
    const int a = c.NQ > 0 ? uniform_int(0, c.NQ - 1) : 0;
    for (int k = 0; k < js; ++k) {
      const int n = uniform_int(shape.min_obs, shape.max_obs);
      c.NU.push_back(n + (shape.fractional_counts ? 0.9 * unit(rng) : 0.0));
      const int b = c.NQ > 0 ? uniform_int(0, c.NQ - 1) : 0;
      // Coefficient i is M[i] plus C times the subject's scores plus D times the curve's scores.
      // The warping rows are not used, so the data follow the unwarped curve.
      for (int i = 0; i < c.NM; ++i) {
        double v = c.M[std::size_t(i)];
        for (int q = 0; q < c.KC && c.NQ > 0; ++q)
          v += c.C[std::size_t(q * c.NM + i)] * c.U[std::size_t(a * c.RU + c.NTH + q)];
        for (int q = 0; q < c.KD && c.NQ > 0; ++q)
          v += c.D[std::size_t(q * c.NM + i)] * c.V[std::size_t(b * c.RV + c.NTH + q)];
        coef[std::size_t(i)] = v;
      }
      for (int j = 0; j < n; ++j) {
        double t = lo + (hi - lo) * unit(rng);
        // About one time in ten moves up to 0.3 beyond either end. spline_at clamps it, so its
        // observation is the end value plus noise.
        if (shape.outside && unit(rng) < 0.1)
          t = unit(rng) < 0.5 ? lo - 0.3 * unit(rng) : hi + 0.3 * unit(rng);
        c.T.push_back(t);
        c.X.push_back(spline_at(t, lo, hi, c.NK, c.OR, coef.data()) + shape.noise * normal(rng));
      }
    }
  }
  // These curves add to NU, T and X but not to J, so NCV exceeds the sum of the truncated J. Their
  // observations are pure noise.
  for (int k = 0; k < shape.unvisited_curves; ++k) {
    const int n = uniform_int(0, shape.max_obs);
    c.NU.push_back(n);
    for (int j = 0; j < n; ++j) {
      c.T.push_back(lo + (hi - lo) * unit(rng));
      c.X.push_back(normal(rng));
    }
  }
  // Taken after the unvisited curves so that both counts include them. An edit that resizes the
  // arrays later must set the counts again.
  c.NCV = static_cast<int>(c.NU.size());
  c.NT = static_cast<int>(c.T.size());
  return c;
}

namespace {

std::vector<double> poisoned(std::size_t n) { return std::vector<double>(n, kPoison); }

// A negative count becomes 0 instead of wrapping to a huge size.
std::size_t sz(int n) { return n > 0 ? std::size_t(n) : 0; }

}  // namespace

// The result points into the vectors of c, so c must outlive it and its vectors must not be
// resized meanwhile.
EngineInput engine_input(const EngineCase& c) {
  return EngineInput{.T = c.T.data(),
                     .X = c.X.data(),
                     .RNG = c.RNG.data(),
                     .NK = c.NK,
                     .OR = c.OR,
                     .U = NodeMatrix{c.U.data(), c.RU, c.RU, c.NQ},
                     .V = NodeMatrix{c.V.data(), c.RV, c.RV, c.NQ},
                     .THETA0 = c.THETA0.data(),
                     .M = c.M.data(),
                     .C = c.C.data(),
                     .D = c.D.data(),
                     .SE = c.SE,
                     .NU = c.NU.data(),
                     .J = c.J.data(),
                     .NS = c.NS,
                     .NCV = c.NCV,
                     .NT = c.NT,
                     .KC = c.KC,
                     .KD = c.KD,
                     .NTH = c.NTH,
                     .NM = c.NM};
}

CallResult run_full(const EngineCase& c, Impl impl, int nthreads, ConsoleLines console) {
  CallResult r;
  const std::size_t nm = sz(c.NM), ru = sz(c.RU), rv = sz(c.RV), ns = sz(c.NS), ncv = sz(c.NCV);
  // Names, sizes and the o[k] arguments of both calls share one order; a new or moved output must
  // change in all of them.
  r.names = {"SUU",  "SVV",  "SBB", "SBX", "SRSS", "SBBC", "SBRC",
             "SBBD", "SBRD", "LIK", "EU",  "EV",   "EUU",  "EVV"};
  const std::size_t sizes[] = {ru * ru,
                               rv * rv,
                               nm * nm,
                               nm,
                               1,
                               nm * nm * sz(c.KC),
                               nm * sz(c.KC),
                               nm * nm * sz(c.KD),
                               nm * sz(c.KD),
                               ns,
                               ns * ru,
                               ncv * rv,
                               ru * ru * ns,
                               rv * rv * ncv};
  for (std::size_t n : sizes) r.outputs.push_back(poisoned(n));
  auto& o = r.outputs;
  // gtest allows one stdout capture at a time, so each path from here must reach GetCapturedStdout
  // before another run starts.
  testing::internal::CaptureStdout();
  if (impl == Impl::engine)
    quadstats(c.T.data(), c.X.data(), c.RNG.data(), c.NK, c.OR, c.U.data(), c.V.data(),
              c.THETA0.data(), c.M.data(), c.C.data(), c.D.data(), c.SE, c.NU.data(), c.J.data(),
              c.NS, c.NCV, c.NT, c.NQ, c.NQ * c.NQ, c.KC, c.KD, c.NTH, c.NM, c.RU, c.RV,
              o[0].data(), o[1].data(), o[2].data(), o[3].data(), o[4].data(), o[5].data(),
              o[6].data(), o[7].data(), o[8].data(), o[9].data(), o[10].data(), o[11].data(),
              o[12].data(), o[13].data(), r.flag, nthreads, console);
  else
    quadstats_reference(c.T.data(), c.X.data(), c.RNG.data(), c.NK, c.OR, c.U.data(), c.V.data(),
                        c.THETA0.data(), c.M.data(), c.C.data(), c.D.data(), c.SE, c.NU.data(),
                        c.J.data(), c.NS, c.NCV, c.NT, c.NQ, c.NQ * c.NQ, c.KC, c.KD, c.NTH, c.NM,
                        c.RU, c.RV, o[0].data(), o[1].data(), o[2].data(), o[3].data(), o[4].data(),
                        o[5].data(), o[6].data(), o[7].data(), o[8].data(), o[9].data(),
                        o[10].data(), o[11].data(), o[12].data(), o[13].data(), r.flag);
  r.console = testing::internal::GetCapturedStdout();
  return r;
}

// No row count is passed for U and V, so their columns must hold exactly NTH rows, as random_case
// gives when reduced is true.
CallResult run_reduced(const EngineCase& c, Impl impl, int nthreads, ConsoleLines console) {
  CallResult r;
  const std::size_t nm = sz(c.NM), nth = sz(c.NTH), ns = sz(c.NS), ncv = sz(c.NCV);
  r.names = {"SUU", "SVV", "SBB", "SBX", "SRSS", "LIK", "EU", "EV", "EUU", "EVV"};
  const std::size_t sizes[] = {nth * nth, nth * nth,      nm * nm,        nm, 1, ns, ns * nth,
                               ncv * nth, nth * nth * ns, nth * nth * ncv};
  for (std::size_t n : sizes) r.outputs.push_back(poisoned(n));
  auto& o = r.outputs;
  testing::internal::CaptureStdout();
  if (impl == Impl::engine)
    quadstats0(c.T.data(), c.X.data(), c.RNG.data(), c.NK, c.OR, c.U.data(), c.V.data(),
               c.THETA0.data(), c.M.data(), c.SE, c.NU.data(), c.J.data(), c.NS, c.NCV, c.NT, c.NQ,
               c.NQ * c.NQ, c.NTH, c.NM, o[0].data(), o[1].data(), o[2].data(), o[3].data(),
               o[4].data(), o[5].data(), o[6].data(), o[7].data(), o[8].data(), o[9].data(), r.flag,
               nthreads, console);
  else
    quadstats0_reference(c.T.data(), c.X.data(), c.RNG.data(), c.NK, c.OR, c.U.data(), c.V.data(),
                         c.THETA0.data(), c.M.data(), c.SE, c.NU.data(), c.J.data(), c.NS, c.NCV,
                         c.NT, c.NQ, c.NQ * c.NQ, c.NTH, c.NM, o[0].data(), o[1].data(),
                         o[2].data(), o[3].data(), o[4].data(), o[5].data(), o[6].data(),
                         o[7].data(), o[8].data(), o[9].data(), r.flag);
  r.console = testing::internal::GetCapturedStdout();
  return r;
}

void expect_agree(const CallResult& fast, const CallResult& ref, const std::string& label,
                  double tol) {
  // A fatal assertion leaves only this function; the calling test goes on with its next case.
  ASSERT_EQ(fast.flag, ref.flag) << label;
  EXPECT_EQ(fast.console.size(), ref.console.size()) << label;
  EXPECT_TRUE(fast.console == ref.console) << label << ": console lines differ";
  if (ref.flag != 0) return;  // the gateway discards the outputs of a failed call
  ASSERT_EQ(fast.outputs.size(), ref.outputs.size()) << label;
  for (std::size_t k = 0; k < ref.outputs.size(); ++k) {
    const std::vector<double>& f = fast.outputs[k];
    const std::vector<double>& e = ref.outputs[k];
    ASSERT_EQ(f.size(), e.size()) << label << " " << ref.names[k];
    // Infinite values are left out, since an infinite scale would accept any finite error. With a
    // largest magnitude of 1000 and tol 1e-10, each finite element may differ by 1e-7, however
    // small it is itself. An output of zeros gives scale 0 and requires equality.
    double scale = 0.0;
    for (double v : e)
      if (std::isfinite(v)) scale = std::max(scale, std::fabs(v));
    int reported = 0;
    // At most five mismatches are reported per output.
    for (std::size_t i = 0; i < e.size() && reported < 5; ++i) {
      // Infinities must match in sign. A NaN from the engine against a finite reference fails
      // because the comparison with NaN is false.
      const bool ok = std::isnan(e[i])   ? std::isnan(f[i])
                      : std::isinf(e[i]) ? f[i] == e[i]
                                         : std::fabs(f[i] - e[i]) <= tol * scale;
      if (!ok) {
        ++reported;
        ADD_FAILURE() << label << ": " << ref.names[k] << "[" << i << "] engine " << f[i]
                      << " reference " << e[i] << " (largest magnitude " << scale << ")";
      }
    }
  }
}

// Stricter than ==, as 0.0 and -0.0 differ, yet NaNs with equal bits match. Unlike expect_agree,
// it compares the outputs of failed calls as well.
void expect_identical(const CallResult& a, const CallResult& b, const std::string& label) {
  ASSERT_EQ(a.flag, b.flag) << label;
  EXPECT_TRUE(a.console == b.console) << label << ": console lines differ";
  ASSERT_EQ(a.outputs.size(), b.outputs.size()) << label;
  for (std::size_t k = 0; k < a.outputs.size(); ++k) {
    ASSERT_EQ(a.outputs[k].size(), b.outputs[k].size()) << label << " " << a.names[k];
    if (a.outputs[k].empty()) continue;  // memcmp must not see the null data of an empty output
    EXPECT_EQ(0, std::memcmp(a.outputs[k].data(), b.outputs[k].data(),
                             a.outputs[k].size() * sizeof(double)))
        << label << ": " << a.names[k] << " differs bitwise";
  }
}

}  // namespace qs::test
