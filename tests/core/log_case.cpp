/*
 * Runs the log-scale cores on a test case and checks what they return against a reference. A run
 * sizes the output arrays from the case's dimensions, fills them with NaN, passes them to the core
 * by position and keeps the console text and rejection report beside them. The comparison walks
 * two results in step by index, so names, sizes and call arguments must stay in the same order.
 * Another pair of functions builds a case with extra observations and gives the log-likelihood
 * shift they must cause.
 */
#include "log_case.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/quadstats0_log.h"
#include "core/quadstats_log.h"

namespace qs::test {

namespace {

// Used where the wanted value is not finite, since a difference with NaN or infinity cannot be
// held to a tolerance. The equality also demands the same sign of infinity.
bool same_special(double got, double want) {
  if (std::isnan(want)) return std::isnan(got);
  return got == want;  // infinities
}

std::size_t sz(int n) { return n > 0 ? std::size_t(n) : 0; }

// An element the core leaves unwritten stays NaN and fails any comparison with a finite wanted
// value.
std::vector<double> poisoned(std::size_t n) {
  return std::vector<double>(n, std::numeric_limits<double>::quiet_NaN());
}

}  // namespace

LogCall run_full_log(const EngineCase& c, int nthreads) {
  LogCall lc;
  CallResult& r = lc.call;
  const std::size_t nm = sz(c.NM), ru = sz(c.RU), rv = sz(c.RV), ns = sz(c.NS), ncv = sz(c.NCV);
  r.names = {"SUU", "SVV", "SBB", "SBX", "SRSS", "SBBC", "SBRC",
             "SBBD", "SBRD", "LOGLIK", "EU", "EV", "EUU", "EVV"};
  // Entry k sizes names[k] and is passed as o[k]. With NM = 3 and KC = 2, SBBC gets 18 elements
  // and SBRC 6; with KC = 0 both are empty.
  const std::size_t sizes[] = {ru * ru, rv * rv, nm * nm, nm, 1, nm * nm * sz(c.KC), nm * sz(c.KC),
                               nm * nm * sz(c.KD), nm * sz(c.KD), ns, ns * ru, ncv * rv,
                               ru * ru * ns, rv * rv * ncv};
  for (std::size_t n : sizes) r.outputs.push_back(poisoned(n));
  auto& o = r.outputs;
  lc.rejection.rejected = true;  // poison: a call must write its report
  lc.rejection.a = lc.rejection.b = -1;
  testing::internal::CaptureStdout();
  quadstats_log(c.T.data(), c.X.data(), c.RNG.data(), c.NK, c.OR, c.U.data(), c.V.data(),
                c.THETA0.data(), c.M.data(), c.C.data(), c.D.data(), c.SE, c.NU.data(),
                c.J.data(), c.NS, c.NCV, c.NT, c.NQ, c.NQ * c.NQ, c.KC, c.KD, c.NTH, c.NM, c.RU,
                c.RV, o[0].data(), o[1].data(), o[2].data(), o[3].data(), o[4].data(),
                o[5].data(), o[6].data(), o[7].data(), o[8].data(), o[9].data(), o[10].data(),
                o[11].data(), o[12].data(), o[13].data(), r.flag, lc.rejection, nthreads);
  r.console = testing::internal::GetCapturedStdout();
  return lc;
}

LogCall run_reduced_log(const EngineCase& c, int nthreads) {
  LogCall lc;
  CallResult& r = lc.call;
  const std::size_t nm = sz(c.NM), nth = sz(c.NTH), ns = sz(c.NS), ncv = sz(c.NCV);
  r.names = {"SUU", "SVV", "SBB", "SBX", "SRSS", "LOGLIK", "EU", "EV", "EUU", "EVV"};
  // NTH takes the place of both RU and RV here, and without the KC and KD blocks LOGLIK sits at
  // index 5 instead of 9.
  const std::size_t sizes[] = {nth * nth, nth * nth, nm * nm, nm, 1, ns, ns * nth, ncv * nth,
                               nth * nth * ns, nth * nth * ncv};
  for (std::size_t n : sizes) r.outputs.push_back(poisoned(n));
  auto& o = r.outputs;
  lc.rejection.rejected = true;
  lc.rejection.a = lc.rejection.b = -1;
  testing::internal::CaptureStdout();
  quadstats0_log(c.T.data(), c.X.data(), c.RNG.data(), c.NK, c.OR, c.U.data(), c.V.data(),
                 c.THETA0.data(), c.M.data(), c.SE, c.NU.data(), c.J.data(), c.NS, c.NCV, c.NT,
                 c.NQ, c.NQ * c.NQ, c.NTH, c.NM, o[0].data(), o[1].data(), o[2].data(),
                 o[3].data(), o[4].data(), o[5].data(), o[6].data(), o[7].data(), o[8].data(),
                 o[9].data(), r.flag, lc.rejection, nthreads);
  r.console = testing::internal::GetCapturedStdout();
  return lc;
}

const std::vector<double>& named(const CallResult& r, const std::string& name) {
  for (std::size_t k = 0; k < r.names.size(); ++k)
    if (r.names[k] == name) return r.outputs[k];
  // Static, so the returned reference stays valid after the call; a found output instead lives
  // only as long as r.
  static const std::vector<double> none;
  return none;
}

EngineCase with_observations_at_lo(const EngineCase& c, int k, double delta) {
  EngineCase e = c;
  // These edits apply for k = 0 too, so that case, not c itself, is the baseline for the shift.
  e.M[0] = 1.5;
  for (int q = 0; q < e.KC; ++q) e.C[std::size_t(q) * std::size_t(e.NM)] = 0.0;
  for (int q = 0; q < e.KD; ++q) e.D[std::size_t(q) * std::size_t(e.NM)] = 0.0;
  e.T.clear();
  e.X.clear();
  std::size_t o = 0, curve = 0;
  for (double j : c.J) {
    const int js = j > 0 ? static_cast<int>(j) : 0;
    for (int i = 0; i < js; ++i, ++curve) {
      if (i == 0) {
        e.T.insert(e.T.end(), std::size_t(k), c.RNG[0]);
        e.X.insert(e.X.end(), std::size_t(k), 1.5 + delta);
        e.NU[curve] += k;
      }
      // The count comes from c, because e.NU may already include the k added points. With NU = 3
      // and k = 2, two new points precede the three copied ones and e.NU becomes 5.
      const std::size_t n = c.NU[curve] > 0 ? std::size_t(c.NU[curve]) : 0;
      e.T.insert(e.T.end(), c.T.begin() + long(o), c.T.begin() + long(o + n));
      e.X.insert(e.X.end(), c.X.begin() + long(o), c.X.begin() + long(o + n));
      o += n;
    }
  }
  e.T.insert(e.T.end(), c.T.begin() + long(o), c.T.end());  // curves no subject reaches
  e.X.insert(e.X.end(), c.X.begin() + long(o), c.X.end());
  e.NT = static_cast<int>(e.T.size());
  return e;
}

double closed_form_shift(const EngineCase& c, int k, double delta) {
  const double se2 = c.SE * c.SE;
  // With SE = 1, delta = 1 and k = 2 this is 2 * (-0.5 - 0.919), about -2.838.
  return k * (-delta * delta / (2.0 * se2) - std::log(std::sqrt(se2 * 6.283185308)));
}

void expect_log_outputs_near(const CallResult& got, const CallResult& want,
                             const std::string& label, double tol) {
  // A failed ASSERT leaves only this function; the calling test goes on.
  ASSERT_EQ(got.flag, want.flag) << label;
  if (want.flag != 0) return;
  ASSERT_EQ(got.outputs.size(), want.outputs.size()) << label;
  for (std::size_t k = 0; k < want.outputs.size(); ++k) {
    const std::string& name = got.names[k];
    const bool loglik = name == "LOGLIK";
    const bool natural = want.names[k] == "LIK";
    ASSERT_TRUE(name == want.names[k] || (loglik && natural)) << label << ": " << name;
    const std::vector<double>& g = got.outputs[k];
    // A copy, because a natural-scale LIK is replaced by its logarithm in place.
    std::vector<double> w = want.outputs[k];
    ASSERT_EQ(g.size(), w.size()) << label << " " << name;
    if (natural)
      for (double& v : w) v = std::log(v);
    double scale = 0.0;
    for (double v : w)
      if (std::isfinite(v)) scale = std::max(scale, std::fabs(v));
    int reported = 0;
    for (std::size_t i = 0; i < w.size() && reported < 5; ++i) {
      // For wanted values 2 and -400 with tol 1e-12, an ordinary output allows 4e-10 on both,
      // while LOGLIK allows 2e-12 and 4e-10. An ordinary output whose finite wanted values are all
      // zero must match exactly.
      const double bound = loglik ? tol * std::max(1.0, std::fabs(w[i])) : tol * scale;
      const bool ok =
          std::isfinite(w[i]) ? std::fabs(g[i] - w[i]) <= bound : same_special(g[i], w[i]);
      if (!ok) {
        ++reported;
        ADD_FAILURE() << label << ": " << name << "[" << i << "] got " << g[i] << " want "
                      << w[i] << (natural ? " (log of LIK)" : "") << ", difference "
                      << g[i] - w[i] << ", bound " << bound;
      }
    }
  }
}

}  // namespace qs::test
