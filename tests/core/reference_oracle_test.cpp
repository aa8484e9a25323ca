// The straightforward cores against their definitions on seeded random data sets, and the
// properties the weights imply.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "core_oracle.h"

namespace qs::test {
namespace {

// Runs the straightforward cores through run(p, m) on problems built from seeds 1 to 200, once per
// model. One test compares every result with oracle_outputs; the others need no second
// implementation and check identities that follow from the weights, the sums, a single node or a
// reordering of subjects. The last test stands outside the parameterized suite and holds run_full
// against run_reduced on one problem. Each test builds its problem, runs the core, requires flag 0
// and only then reads the arrays, with the text from describe naming the seed in the messages.
constexpr std::uint64_t kSeeds = 200;

class ReferenceOracle : public testing::TestWithParam<Model> {};

std::string ParamName(const testing::TestParamInfo<Model>& info) {
  return model_name(info.param);
}

std::string describe(std::uint64_t seed, const Problem& p) {
  // The sizes are read from p at the time of the call, so a test that alters the problem has to
  // call this afterwards: with NQ cut to 1, the text says NQ 1.
  return "seed " + std::to_string(seed) + " (NQ " + std::to_string(p.NQ) + ", NTH " +
         std::to_string(p.NTH()) + ", KC " + std::to_string(p.KC) + ", KD " +
         std::to_string(p.KD) + ", OR " + std::to_string(p.OR) + ", NK " +
         std::to_string(p.NK) + ", NS " + std::to_string(p.NS()) + ", NCV " +
         std::to_string(p.NCV()) + ")";
}

double max_abs(const std::vector<double>& v) {
  double m = 0.0;
  // An empty vector gives 0, and a NaN is passed over because std::max keeps m when the comparison
  // is false. Callers use the result as a tolerance scale, so an all-zero array leaves a tolerance
  // of 0 and demands exact equality.
  for (double x : v) m = std::max(m, std::fabs(x));
  return m;
}

// Zero-based curve ranges of the subjects: curves first[s] .. first[s + 1] - 1.
std::vector<int> first_curves(const Problem& p) {
  // J holds the curve counts as doubles. J = {2, 3} gives {0, 2, 5}; the last entry is the number
  // of curves that belong to a subject, which can be smaller than NCV.
  std::vector<int> first{0};
  for (double j : p.J) first.push_back(first.back() + static_cast<int>(j));
  return first;
}

TEST_P(ReferenceOracle, MatchesTheDefinitions) {
  const Model m = GetParam();
  for (std::uint64_t seed = 1; seed <= kSeeds; ++seed) {
    const Problem p = random_problem(seed, m);
    const std::string what = describe(seed, p);
    const Outputs got = run(p, m);
    ASSERT_EQ(got.flag, 0) << what;
    // The long factor keeps the product out of int arithmetic. With NQ = 5 and 4 visited curves
    // the argument is 3 * 25 * 4 = 300.
    EXPECT_EQ(got.console, zero_lines(3L * p.NQ * p.NQ * visited_curves(p))) << what;
    expect_outputs_near(got, oracle_outputs(p, m), m, 1e-10, what);
    // The comparisons above do not leave the loop by themselves; stopping here keeps one defect
    // from being reported for all 200 seeds.
    if (testing::Test::HasFailure()) return;
  }
}

TEST_P(ReferenceOracle, WeightsSumToOne) {
  // With row r of V (of U) equal to v in every node, EV(c, r) = v for every curve (EU(s, r) = v
  // for every subject) with a positive likelihood.
  const Model m = GetParam();
  for (std::uint64_t seed = 1; seed <= kSeeds; ++seed) {
    Problem p = random_problem(seed, m);
    const int ru = m == Model::full ? p.RU : p.NTH();
    const int rv = m == Model::full ? p.RV : p.NTH();
    // A matrix without rows has nothing to overwrite, and seed % 0 below would be undefined.
    if (ru == 0 || rv == 0) continue;
    // The row moves with the seed, so different rows take a turn: seed 7 with 4 rows picks row 3.
    const int r_u = static_cast<int>(seed % ru), r_v = static_cast<int>(seed % rv);
    // U is stored by columns, one column of ru rows per node. 0.25 and -0.375 are exact in binary,
    // so a deviation in the result comes from the weights and their summation.
    for (int a = 0; a < p.NQ; ++a) p.U[a * ru + r_u] = 0.25;
    for (int b = 0; b < p.NQ; ++b) p.V[b * rv + r_v] = -0.375;
    const std::string what = describe(seed, p);
    const Outputs o = run(p, m);
    ASSERT_EQ(o.flag, 0) << what;
    const std::vector<int> first = first_curves(p);
    for (int s = 0; s < p.NS(); ++s) {
      ASSERT_GT(o.LIK[s], 0.0) << what << " s=" << s;
      EXPECT_NEAR(o.EU[r_u * p.NS() + s], 0.25, 1e-14) << what << " s=" << s;
      for (int c = first[s]; c < first[s + 1]; ++c)
        EXPECT_NEAR(o.EV[r_v * p.NCV() + c], -0.375, 1e-14) << what << " c=" << c;
    }
    for (int c = first.back(); c < p.NCV(); ++c)  // curves no subject reaches
      EXPECT_EQ(o.EV[r_v * p.NCV() + c], 0.0) << what << " c=" << c;
  }
}

TEST_P(ReferenceOracle, TotalsAreSumsOfTheSlices) {
  const Model m = GetParam();
  for (std::uint64_t seed = 1; seed <= kSeeds; ++seed) {
    const Problem p = random_problem(seed, m);
    const std::string what = describe(seed, p);
    const Outputs o = run(p, m);
    ASSERT_EQ(o.flag, 0) << what;
    const std::size_t uu = o.SUU.size(), vv = o.SVV.size();
    std::vector<double> suu(uu, 0.0), svv(vv, 0.0);
    // Slice s takes uu consecutive values starting at s * uu; the curve slices in EVV are packed
    // the same way.
    for (int s = 0; s < p.NS(); ++s)
      for (std::size_t i = 0; i < uu; ++i) suu[i] += o.EUU[s * uu + i];
    for (int c = 0; c < p.NCV(); ++c)
      for (std::size_t i = 0; i < vv; ++i) svv[i] += o.EVV[c * vv + i];
    // The tolerance follows the largest entry of the total, since an entry near zero may be what
    // is left of large terms that cancel.
    for (std::size_t i = 0; i < uu; ++i)
      EXPECT_NEAR(o.SUU[i], suu[i], 1e-13 * max_abs(o.SUU)) << what << " SUU[" << i << "]";
    for (std::size_t i = 0; i < vv; ++i)
      EXPECT_NEAR(o.SVV[i], svv[i], 1e-13 * max_abs(o.SVV)) << what << " SVV[" << i << "]";
  }
}

TEST_P(ReferenceOracle, SingleNodeGivesThePlainFit) {
  // NQ = 1: every weight is 1. LIK(s) is the product of the subject's f_c11, SRSS the plain
  // residual sum of squares, EU(s, :) = u_1', EV(c, :) = v_1'; in the full model
  // SBBC(:, :, k) = U(NTH + k)^2 SBB and SBBD(:, :, k) = V(NTH + k)^2 SBB.
  const Model m = GetParam();
  for (std::uint64_t seed = 1; seed <= kSeeds; ++seed) {
    Problem p = random_problem(seed, m);
    const int ru = m == Model::full ? p.RU : p.NTH();
    const int rv = m == Model::full ? p.RV : p.NTH();
    p.NQ = 1;
    // Storage is by columns, so keeping the first ru values keeps exactly node 0; the same holds
    // for V with rv.
    p.U.resize(static_cast<std::size_t>(ru));
    p.V.resize(static_cast<std::size_t>(rv));
    const std::string what = describe(seed, p);
    const Outputs o = run(p, m);
    ASSERT_EQ(o.flag, 0) << what;

    const std::vector<int> first = first_curves(p);
    double rss = 0.0;
    for (int s = 0; s < p.NS(); ++s) {
      double product = 1.0;
      for (int c = first[s]; c < first[s + 1]; ++c) {
        const CurveFit fit = fit_curve(p, m, 0, c, 0);
        product *= fit.f;
        rss += fit.ss;
        for (int r = 0; r < rv; ++r)
          EXPECT_NEAR(o.EV[r * p.NCV() + c], p.V[r], 1e-14 * (1.0 + std::fabs(p.V[r])))
              << what << " c=" << c << " r=" << r;
      }
      // The tolerance is purely relative, so that a tiny likelihood is still checked to twelve
      // digits; a product of 0 must be met exactly.
      EXPECT_NEAR(o.LIK[s], product, 1e-12 * product) << what << " s=" << s;
      for (int r = 0; r < ru; ++r)
        EXPECT_NEAR(o.EU[r * p.NS() + s], p.U[r], 1e-14 * (1.0 + std::fabs(p.U[r])))
            << what << " s=" << s << " r=" << r;
    }
    EXPECT_NEAR(o.SRSS[0], rss, 1e-12 * (1.0 + rss)) << what;

    if (m == Model::full) {
      const std::size_t nm2 = o.SBB.size();
      const double scale = max_abs(o.SBB);
      for (int k = 0; k < p.KC; ++k) {
        // Rows from NTH on hold the amplitude values. A value of 0.5 scales SBB by 0.25, and the
        // tolerance shrinks by the same factor.
        const double g2 = p.U[p.NTH() + k] * p.U[p.NTH() + k];
        for (std::size_t i = 0; i < nm2; ++i)
          EXPECT_NEAR(o.SBBC[k * nm2 + i], g2 * o.SBB[i], 1e-13 * g2 * scale)
              << what << " SBBC k=" << k << " i=" << i;
      }
      for (int k = 0; k < p.KD; ++k) {
        const double g2 = p.V[p.NTH() + k] * p.V[p.NTH() + k];
        for (std::size_t i = 0; i < nm2; ++i)
          EXPECT_NEAR(o.SBBD[k * nm2 + i], g2 * o.SBB[i], 1e-13 * g2 * scale)
              << what << " SBBD k=" << k << " i=" << i;
      }
    }
  }
}

TEST_P(ReferenceOracle, SwappingSubjectsSwapsTheirResults) {
  const Model m = GetParam();
  for (std::uint64_t seed = 1; seed <= kSeeds; ++seed) {
    const Problem p = random_problem(seed, m);
    if (p.NS() < 2) continue;
    // Taking the first and the last subject also moves the curves of those between them when the
    // two have different curve counts.
    const int s1 = 0, s2 = p.NS() - 1;
    const Problem q = swap_subjects(p, s1, s2);
    const std::string what = describe(seed, p);
    const Outputs a = run(p, m), b = run(q, m);
    ASSERT_EQ(a.flag, 0) << what;
    ASSERT_EQ(b.flag, 0) << what;
    const int ns = p.NS();
    std::vector<int> order(static_cast<std::size_t>(ns));
    for (int s = 0; s < ns; ++s) order[s] = s;
    // A single exchange is its own inverse, so order maps subjects of q to p and of p to q alike.
    std::swap(order[s1], order[s2]);
    const int ru = m == Model::full ? p.RU : p.NTH();
    for (int s = 0; s < ns; ++s) {
      EXPECT_DOUBLE_EQ(b.LIK[s], a.LIK[order[s]]) << what << " s=" << s;
      for (int r = 0; r < ru; ++r)
        EXPECT_NEAR(b.EU[r * ns + s], a.EU[r * ns + order[s]], 1e-14)
            << what << " s=" << s << " r=" << r;
    }
    // The sums over all subjects do not depend on the order.
    for (const char* name : {"SUU", "SVV", "SBB", "SBX", "SRSS", "SBBC", "SBRC", "SBBD", "SBRD"}) {
      // x and y are used after the loops that find them, so values must point into a and b, not
      // into the temporary lists.
      const std::vector<double>* x = nullptr;
      const std::vector<double>* y = nullptr;
      for (const NamedArray& n : named_outputs(a, m))
        if (std::string(n.name) == name) x = n.values;
      for (const NamedArray& n : named_outputs(b, m))
        if (std::string(n.name) == name) y = n.values;
      // A name the model does not put out is skipped; a and b come from the same model, so both
      // lists carry the same names.
      if (x == nullptr) continue;
      for (std::size_t i = 0; i < x->size(); ++i)
        EXPECT_NEAR((*y)[i], (*x)[i], 1e-13 * max_abs(*x)) << what << " " << name << "[" << i
                                                           << "]";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(BothModels, ReferenceOracle,
                         testing::Values(Model::full, Model::reduced), ParamName);

TEST(ReferenceModels, ReducedEqualsFullWithoutAmplitudeTerms) {
  // C and D without columns and node matrices of NTH rows: outputs 1-5 and 10-14 of the full
  // core are those of the reduced core.
  for (std::uint64_t seed = 1; seed <= kSeeds; ++seed) {
    const Problem p = random_problem(seed, Model::reduced);
    const std::string what = describe(seed, p);
    const Outputs full = run_full(p);
    const Outputs reduced = run_reduced(p);
    ASSERT_EQ(full.flag, 0) << what;
    ASSERT_EQ(reduced.flag, 0) << what;
    EXPECT_EQ(full.console, reduced.console) << what;
    EXPECT_TRUE(full.SBBC.empty() && full.SBRC.empty() && full.SBBD.empty() &&
                full.SBRD.empty());
    // Model::reduced limits the comparison to the outputs that both cores have.
    expect_outputs_near(full, reduced, Model::reduced, 1e-13, what);
  }
}

}  // namespace
}  // namespace qs::test
