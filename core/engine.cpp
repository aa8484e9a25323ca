// Assumed (the gateways check them; the sanitizer build checks them on entry and aborts with
// a message): every count >= 0 and OR >= 1; the integer parts of NU and J are >= 0, those of
// J add up to at most NCV and those of NU over the curves so reached to at most NT;
// U.rows >= NTH + KC, V.rows >= NTH + KD, ld >= rows, U.cols = V.cols (V may hold more
// columns than it is given); NM = NK + OR; SE^2 != 0. Counts beyond these (a negative integer
// part, sums past NCV or NT) are clamped, so no array is read or written outside its bounds.
//
// Phases of a call (engine_run): set-up as the straightforward passes do it (breakpoints
// BRK(k) = ((k - 1) w) h + lo, KMEAN = inverse Jupp of THETA0; the knots of pair p are the
// inverse Jupp of THP(p, i) = (U(i, a) + THETA0(i)) + V(i, b), formed where a pair is checked
// or tabulated); the plan (chunks of subjects fixed by the data); the memory (the call's
// scratch against what the process can be given: too little is std::bad_alloc before anything
// is touched, room for fewer workers than asked gives fewer workers); the knot failure (the
// first failing pair in likelihood-pass order ends the call); the shared tables (basis rows at
// the kSlots registered values; per pair the tabulated warping and fitted values, built on
// first use, and per group of pairs their layout for the vector likelihood kernel); the run (the
// chunks on the call's threads, each started when the tables are ready and working at once,
// their gathered sums combined in a tree fixed by the chunks); the assembly of the data-wide
// outputs.

#include "core/engine.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

#include "console/console.h"
#include "core/call_team.h"
#include "core/chunk_tree.h"
#include "core/density.h"
#include "core/grid_rows.h"
#include "core/knot_failure.h"
#include "core/likelihood_kernel.h"
#include "core/memory_budget.h"
#include "core/moment_assembly.h"
#include "core/pair_group_tables.h"
#include "core/pair_setup.h"
#include "core/pair_tables.h"
#include "core/subject_pass.h"
#include "core/weight_cut.h"
#include "warping/hwarpinv2.h"

namespace qs {

namespace {

// Integer part truncated toward zero; NaN and negative values give 0, huge values saturate.
int count_part(double x) {
  if (!(x > 0.0)) return 0;
  if (x >= 2147483647.0) return 2147483647;
  return static_cast<int>(x);
}

std::size_t size_of(int n) { return n > 0 ? static_cast<std::size_t>(n) : 0; }

// Chunks of subjects (plan_run): each holds the work left over kChunkDivisor, between
// kChunkWorkMin and kChunkWorkMax (observations and curves times NQ^2); fixed by the data.
// Chunks a sixteenth of the work left keep the chunks, and so the sums the run combines and
// holds at once, few (the first chunks are large), while the last ones stay small enough for
// the threads to finish together.
constexpr std::uint64_t kChunkDivisor = 16;
constexpr std::uint64_t kChunkWorkMin = std::uint64_t(1) << 16;
constexpr std::uint64_t kChunkWorkMax = std::uint64_t(1) << 23;
// A chunk's curves times NQ^2 stay within kChunkCurvePairs (or it is one subject), which bounds
// the weights and sums of squares a worker holds for it (16 bytes each).
constexpr std::uint64_t kChunkCurvePairs = std::uint64_t(1) << 17;

// A worker computes the likelihood pass of several consecutive chunks at once (a run), so that
// each group of pairs' tables is read once for many observations: up to its share of the work
// left (the work of the chunks from its first on, over the workers; chunks shrink, so a share
// counted in chunks would hand a late run far more), while the run's curves times NQ^2 stay
// within kRunCurvePairs and its observations within kRunObservations (or it is a single
// chunk). Chunks, and so every output, are the same whatever the runs.
constexpr std::size_t kRunCurvePairs = std::size_t(1) << 16;
constexpr std::size_t kRunObservations = std::size_t(1) << 14;

#ifdef QS_CHECK_PRECONDITIONS
void require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "quadstats engine: precondition violated: %s\n", what);
  std::abort();
}

// Integer part in [0, 2^31 - 1] (NaN and infinities fail).
bool is_count(double x) { return x > -1.0 && x < 2147483648.0; }

void check_preconditions(const EngineInput& in) {
  require(in.NS >= 0 && in.NCV >= 0 && in.NT >= 0 && in.NK >= 0 && in.NTH >= 0 && in.KC >= 0 &&
              in.KD >= 0 && in.U.cols >= 0,
          "every count >= 0");
  require(in.OR >= 1, "OR >= 1");
  require(in.NM == in.NK + in.OR, "NM = NK + OR");
  require(in.U.cols == in.V.cols, "U and V give the same number of nodes");
  require(in.U.rows >= in.NTH + in.KC && in.V.rows >= in.NTH + in.KD,
          "U.rows >= NTH + KC and V.rows >= NTH + KD");
  require(in.U.ld >= in.U.rows && in.V.ld >= in.V.rows, "leading dimensions >= rows");
  require(!(in.SE * in.SE == 0.0), "SE^2 != 0");
  require(in.RNG != nullptr, "RNG holds two values");
  std::uint64_t curves = 0, obs_reached = 0;
  for (int s = 0; s < in.NS; ++s) {
    require(is_count(in.J[s]), "the integer parts of J are counts");
    curves += std::uint64_t(count_part(in.J[s]));
  }
  require(curves <= std::uint64_t(in.NCV), "the curve counts in J add up to at most NCV");
  for (int c = 0; c < in.NCV; ++c) {
    require(is_count(in.NU[c]), "the integer parts of NU are counts");
    if (std::uint64_t(c) < curves) obs_reached += std::uint64_t(count_part(in.NU[c]));
  }
  require(obs_reached <= std::uint64_t(in.NT),
          "the observation counts of the curves reached add up to at most NT");
}
#endif

// --- Set-up ---------------------------------------------------------------------------------

// Subjects take the curves in storage order, curves the observations (sizes are the integer
// parts of J and NU, clamped to the curves and observations there are). Each curve's
// normaliser is P, or log P on the log scale.
struct CallLayout {
  std::vector<SubjectSpan> subjects;
  std::vector<CurveSpan> curves;  // the visited curves
};

CallLayout lay_out(const EngineInput& in, double SE2) {
  const std::size_t ns = size_of(in.NS), ncv = size_of(in.NCV), nt = size_of(in.NT);
  const bool log_scale = in.scale == Scale::log;
  const double log_root = log_scale ? log_density_root(SE2) : 0.0;
  // The normaliser of the last count seen (curves mostly share their count, and the natural
  // scale's takes n products).
  std::size_t last_n = 0;
  double last_normaliser =
      log_scale ? log_density_normaliser(log_root, 0) : density_normaliser(SE2, 0);
  CallLayout layout;
  layout.subjects.resize(ns);
  layout.curves.reserve(ncv);
  std::size_t c = 0, o = 0;
  for (std::size_t s = 0; s < ns; ++s) {
    const std::size_t js = std::min(size_of(count_part(in.J[s])), ncv - c);
    layout.subjects[s] =
        SubjectSpan{.c0 = static_cast<int>(c), .ncurves = static_cast<int>(js), .o0 = o, .nobs = 0};
    for (std::size_t k = 0; k < js; ++k, ++c) {
      const std::size_t n = std::min(size_of(count_part(in.NU[c])), nt - o);
      if (n != last_n) {
        last_n = n;
        last_normaliser =
            log_scale ? log_density_normaliser(log_root, n) : density_normaliser(SE2, n);
      }
      layout.curves.push_back(
          CurveSpan{.o = o, .n = static_cast<int>(n), .normaliser = last_normaliser});
      o += n;
    }
    layout.subjects[s].nobs = o - layout.subjects[s].o0;
  }
  return layout;
}

// --- Knot failure ---------------------------------------------------------------------------

// The first node pair whose knots are rejected, when a curve is visited (none otherwise).
PairFailure failing_pair(const EngineInput& in, const CallKnots& knots, int NQ,
                         std::size_t visited) {
  if (visited == 0 || NQ == 0) return {};
  return first_failing_pair(in.U, in.V, in.THETA0, in.NTH, knots.kmean.data(), in.RNG[0],
                            in.RNG[1]);
}

// A call rejected at `failure`: the "0" lines of the evaluations before the failing one and the
// rejection line printed (unless quiet), and the report written (when asked for).
void reject(const EngineInput& in, const CallKnots& knots, const PairFailure& failure, int NQ,
            std::size_t visited, ConsoleLines console, KnotRejection* report) {
  if (report)
    *report = knot_rejection(failure, knots.kmean.data(), in.RNG[0], in.RNG[1], in.NTH, NQ);
  if (console == ConsoleLines::write) {
    console_repeat_line("0", evaluations_before(failure, NQ, std::int64_t(visited)));
    console_line(hwarp_message(failure.check));
  }
}

void zero_outputs(const EngineInput& in, const EngineOutput& out) {
  const std::size_t ns = size_of(in.NS), ncv = size_of(in.NCV), nm = size_of(in.NM);
  const std::size_t ru = size_of(in.U.rows), rv = size_of(in.V.rows);
  const std::size_t kc = size_of(in.KC), kd = size_of(in.KD);
  std::fill(out.SRSS, out.SRSS + 1, 0.0);
  std::fill(out.SVV, out.SVV + rv * rv, 0.0);
  std::fill(out.SBB, out.SBB + nm * nm, 0.0);
  std::fill(out.SBX, out.SBX + nm, 0.0);
  if (kc > 0) std::fill(out.SBBC, out.SBBC + nm * nm * kc, 0.0);
  if (kc > 0) std::fill(out.SBRC, out.SBRC + nm * kc, 0.0);
  if (kd > 0) std::fill(out.SBBD, out.SBBD + nm * nm * kd, 0.0);
  if (kd > 0) std::fill(out.SBRD, out.SBRD + nm * kd, 0.0);
  std::fill(out.SUU, out.SUU + ru * ru, 0.0);
  std::fill(out.EU, out.EU + ns * ru, 0.0);
  std::fill(out.EV, out.EV + ncv * rv, 0.0);
  std::fill(out.EUU, out.EUU + ru * ru * ns, 0.0);
  std::fill(out.EVV, out.EVV + rv * rv * ncv, 0.0);
}

// --- Shared tables --------------------------------------------------------------------------

// The basis rows at the registered values, the mean knots' basis on the warping grid, the
// pair tables and their groups (sized here, each group of pairs built on first use by the
// call's threads, and laid out when the kernel is a vector kernel). Built only when some
// curve is visited; `pair_in` describes the pairs in any case.
struct SharedTables {
  WarpTables warp;
  PairTables pairs;
  GroupTables groups;
  PairInputs pair_in;
};

void build_shared_tables(const EngineInput& in, const CallKnots& knots, bool visited,
                         const LikelihoodKernel& kernel, SharedTables& tables) {
  if (visited) form_warp_tables(in, knots, tables.warp);
  tables.pair_in = pair_inputs(in, knots, &tables.warp);
  if (!visited) return;
  size_pair_tables(tables.pair_in, tables.pairs);
  size_group_tables(tables.pairs.npair, kernel.vector(), tables.groups);
}

// --- Plan -----------------------------------------------------------------------------------

// Chunk k holds the subjects chunk_start[k]..chunk_start[k+1]-1; max_curves and max_obs are
// the most curves and observations of a run of chunks (what a thread's scratch is sized for).
struct RunPlan {
  std::vector<int> chunk_start;
  std::vector<int> chunk_curves;
  std::vector<std::size_t> chunk_obs;
  std::vector<std::uint64_t> work_from;  // work of the chunks k.. (nchunks + 1 values)
  int max_curves = 0;
  std::size_t max_obs = 0;
  int nchunks() const { return static_cast<int>(chunk_start.size()) - 1; }
};

// Consecutive subjects until the chunk holds its target work, NQ^2 (observations + curves
// + 1) + NQ RU^2 per subject, or the next subject would take its curves times NQ^2 past
// kChunkCurvePairs. The target is the work still left over kChunkDivisor (within
// [kChunkWorkMin, kChunkWorkMax]), so chunks shrink towards the end of the data and the last
// ones, which decide when the threads finish, are small.
RunPlan plan_run(const std::vector<SubjectSpan>& subjects, int NQ, int RU) {
  const std::uint64_t npair = std::uint64_t(NQ) * std::uint64_t(NQ);
  const std::uint64_t ru = size_of(RU);
  std::vector<std::uint64_t> work(subjects.size());
  std::uint64_t left = 0;
  for (std::size_t s = 0; s < subjects.size(); ++s) {
    work[s] = npair * (subjects[s].nobs + std::uint64_t(subjects[s].ncurves) + 1) +
              std::uint64_t(NQ) * ru * ru;
    left += work[s];
  }
  const auto target_for = [](std::uint64_t work_left) {
    return std::clamp<std::uint64_t>(work_left / kChunkDivisor, kChunkWorkMin, kChunkWorkMax);
  };
  const std::uint64_t all_work = left;
  RunPlan plan;
  plan.chunk_start.push_back(0);
  std::uint64_t target = target_for(left), acc = 0, curve_pairs = 0;
  for (std::size_t s = 0; s < subjects.size(); ++s) {
    acc += work[s];
    left -= work[s];
    curve_pairs += npair * std::uint64_t(subjects[s].ncurves);
    if (s + 1 == subjects.size()) break;
    const std::uint64_t next_pairs = npair * std::uint64_t(subjects[s + 1].ncurves);
    if (acc >= target || curve_pairs + next_pairs > kChunkCurvePairs) {
      plan.chunk_start.push_back(static_cast<int>(s + 1));
      acc = 0;
      curve_pairs = 0;
      target = target_for(left);
    }
  }
  plan.chunk_start.push_back(static_cast<int>(subjects.size()));
  std::uint64_t done = 0;  // work of the chunks before k
  for (int k = 0; k < plan.nchunks(); ++k) {
    plan.work_from.push_back(all_work - done);
    int ncurves = 0;
    std::size_t nobs = 0;
    for (int s = plan.chunk_start[std::size_t(k)]; s < plan.chunk_start[std::size_t(k) + 1]; ++s) {
      ncurves += subjects[std::size_t(s)].ncurves;
      nobs += subjects[std::size_t(s)].nobs;
      done += work[std::size_t(s)];
    }
    plan.chunk_curves.push_back(ncurves);
    plan.chunk_obs.push_back(nobs);
    plan.max_curves = std::max(plan.max_curves, ncurves);
    plan.max_obs = std::max(plan.max_obs, nobs);
  }
  plan.work_from.push_back(0);
  std::uint64_t all_curves = 0, all_obs = 0;
  for (const SubjectSpan& sub : subjects) {
    all_curves += std::uint64_t(sub.ncurves);
    all_obs += sub.nobs;
  }
  const std::uint64_t run_curves =
      std::min<std::uint64_t>(all_curves, kRunCurvePairs / std::max<std::uint64_t>(npair, 1));
  plan.max_curves = std::max(plan.max_curves, int(run_curves));
  plan.max_obs =
      std::max<std::size_t>(plan.max_obs, std::min<std::uint64_t>(all_obs, kRunObservations));
  return plan;
}

// --- Memory ---------------------------------------------------------------------------------

// The call's scratch for `workers` asked for: shared, the pair tables, their groups (laid out
// for a vector kernel) and the tables beside them (when a curve is visited), the score sizes, the
// chunks' sums parked in the tree that combines them and each chunk's srss and nonfinite; per
// worker, its SubjectScratch and the sums of the chunk it computes.
ScratchNeed scratch_need(const EngineInput& in, const PairInputs& pair_in, const RunPlan& plan,
                         bool visited, bool laid_out, int workers) {
  const int NQ = pair_in.U.cols;
  const double sums = ChunkSums::bytes(NQ, in.KD > 0);
  const double nnode = double(size_of(in.NTH)) + 2;
  const double tables = visited ? pair_table_bytes(NQ, in.KC <= 0 && in.KD <= 0) +
                                      double(group_tables_bytes(NQ * NQ, laid_out)) +
                                      (2 * nnode + 1) * kWarpGrid * sizeof(double) +
                                      double(kSlots) * (double(size_of(in.OR)) + 2) * sizeof(double)
                                : 0.0;
  const double scores = double(NQ) * double(size_of(in.KC) + size_of(in.KD)) * sizeof(double);
  const int nchunks = plan.nchunks();
  const double tree = double(ChunkTree<ChunkSums>::most_parked(nchunks, workers)) * sums +
                      double(size_of(nchunks)) * (2 * sizeof(ChunkSums) + sizeof(double) + 1);
  return ScratchNeed{
      .shared = tables + scores + tree,
      .per_worker = SubjectScratch::bytes(pair_in, plan.max_curves, plan.max_obs) + sums};
}

// --- Run ------------------------------------------------------------------------------------

// The chunks on `workers` threads. The gathered sums of the chunks are combined in a tree
// fixed by the number of chunks (ChunkTree); srss is added in chunk order.
ChunkSums run_chunks(const PassData& data, const RunPlan& plan, int workers) {
  const int NQ = data.U.cols, nchunks = plan.nchunks();
  const std::size_t n = size_of(nchunks);
  const bool per_curve_node = data.KD > 0;
  std::vector<double> srss(n, 0.0);
  std::vector<unsigned char> nonfinite(n, 0);
  ChunkTree<ChunkSums> tree(nchunks);
  ChunkSums total;
  std::atomic<int> next_claim{0};
  run_team(workers, [&](int) {
    // A worker that fails (its exception is rethrown after the team) stops the others' claims.
    try {
      SubjectScratch scratch;
      scratch.size(*data.pair_inputs, plan.max_curves, plan.max_obs);
      ChunkSums own;  // the sums of the chunk being computed
      for (int first; (first = next_claim.fetch_add(1, std::memory_order_relaxed)) < nchunks;) {
        // A run: the chunk claimed and those after it while they are next to claim, up to the
        // worker's share of the work left and the run's size.
        int last = first;
        int curves = plan.chunk_curves[std::size_t(first)];
        std::size_t obs = plan.chunk_obs[std::size_t(first)];
        const std::uint64_t share =
            plan.work_from[std::size_t(first)] / std::uint64_t(std::max(workers, 1));
        while (true) {
          const std::size_t next = std::size_t(last) + 1;
          int expected = last + 1;
          if (int(next) >= nchunks ||
              plan.work_from[std::size_t(first)] - plan.work_from[next + 1] > share ||
              curves + plan.chunk_curves[next] > plan.max_curves ||
              obs + plan.chunk_obs[next] > plan.max_obs ||
              !next_claim.compare_exchange_strong(expected, last + 2, std::memory_order_relaxed))
            break;
          ++last;
          curves += plan.chunk_curves[next];
          obs += plan.chunk_obs[next];
        }
        const int run_begin = plan.chunk_start[std::size_t(first)];
        run_likelihoods(data, run_begin, plan.chunk_start[std::size_t(last) + 1], scratch);
        for (int chunk = first; chunk <= last; ++chunk) {
          // Sums are all zero between chunks: fresh, or cleared by the combine that took them.
          if (!own.sized()) own.size(NQ, per_curve_node);
          run_sums(data, run_begin, plan.chunk_start[std::size_t(chunk)],
                   plan.chunk_start[std::size_t(chunk) + 1], scratch, own);
          srss[std::size_t(chunk)] = own.srss;
          nonfinite[std::size_t(chunk)] = own.nonfinite ? 1 : 0;
          // Combining adds a child's sums into the other's and clears them for reuse.
          if (tree.arrive(chunk, own, [](ChunkSums& into, ChunkSums& from) { into.fold(from); })) {
            total = std::move(own);
          } else {
            own = tree.spare();
          }
          own.srss = 0.0;
          own.nonfinite = false;
        }
      }
    } catch (...) {
      next_claim.store(nchunks, std::memory_order_relaxed);
      throw;
    }
  });
  if (!total.sized()) total.size(NQ, per_curve_node);
  total.srss = 0.0;
  total.nonfinite = false;
  for (std::size_t k = 0; k < n; ++k) {
    total.srss += srss[k];
    total.nonfinite = total.nonfinite || nonfinite[k] != 0;
  }
  return total;
}

}  // namespace

EngineScratch engine_scratch(const EngineInput& in, int nthreads) {
  const int NQ = in.U.cols > 0 ? in.U.cols : 0;
  const CallLayout layout = lay_out(in, in.SE * in.SE);
  const RunPlan plan = plan_run(layout.subjects, NQ, in.U.rows);
  const CallKnots knots = form_call_knots(in);
  const int wanted = team_size(nthreads, plan.nchunks());
  return EngineScratch{
      .need = scratch_need(in, pair_inputs(in, knots, nullptr), plan, !layout.curves.empty(),
                           best_likelihood_kernel().vector(), wanted),
      .workers = wanted};
}

EngineStatus engine_run(const EngineInput& in, const EngineOutput& out, int nthreads,
                        ConsoleLines console) {
#ifdef QS_CHECK_PRECONDITIONS
  check_preconditions(in);
#endif
  const int NQ = in.U.cols > 0 ? in.U.cols : 0;
  const std::size_t nq = size_of(NQ);
  const double SE2 = in.SE * in.SE;

  const CallLayout layout = lay_out(in, SE2);
  const std::size_t visited = layout.curves.size();
  const RunPlan plan = plan_run(layout.subjects, NQ, in.U.rows);
  const CallKnots knots = form_call_knots(in);
  const LikelihoodKernel kernel = best_likelihood_kernel();
  SharedTables tables;
  tables.pair_in = pair_inputs(in, knots, nullptr);
  const int wanted = team_size(nthreads, plan.nchunks());
  const int workers = workers_for_memory(
      scratch_need(in, tables.pair_in, plan, visited > 0, kernel.vector(), wanted), wanted);
  const PairFailure failure = failing_pair(in, knots, NQ, visited);

  const bool log_scale = in.scale == Scale::log;
  // LIK = 0 (LOGLIK = log 0) until the passes: so it stays with no nodes and on a rejection.
  std::fill(out.LIK, out.LIK + size_of(in.NS),
            log_scale ? -std::numeric_limits<double>::infinity() : 0.0);
  if (out.rejection) *out.rejection = KnotRejection{};
  if (failure.pair >= 0) {
    reject(in, knots, failure, NQ, visited, console, out.rejection);
    return EngineStatus::knots_rejected;
  }
  zero_outputs(in, out);
  if (NQ == 0) return EngineStatus::ok;

  build_shared_tables(in, knots, visited > 0, kernel, tables);
  const ScoreSizes sizes = score_sizes(in.U, in.V, in.NTH, in.KC, in.KD);
  const PassData data{.T = in.T,
                      .X = in.X,
                      .U = in.U,
                      .V = in.V,
                      .NS = in.NS,
                      .NCV = in.NCV,
                      .SE2 = SE2,
                      .scale = in.scale,
                      .log_nq = log_scale ? std::log(static_cast<double>(NQ)) : 0.0,
                      .NTH = in.NTH,
                      .KC = in.KC,
                      .KD = in.KD,
                      .score_sizes = &sizes,
                      .pair_inputs = &tables.pair_in,
                      .pairs = &tables.pairs,
                      .groups = &tables.groups,
                      .kernel = &kernel,
                      .subjects = layout.subjects.data(),
                      .curves = layout.curves.data(),
                      .LIK = out.LIK,
                      .EU = out.EU,
                      .EV = out.EV,
                      .EUU = out.EUU,
                      .EVV = out.EVV};
  const ChunkSums total = run_chunks(data, plan, workers);

  assemble_outputs(
      tables.warp.rows, total,
      AssemblyInputs{.U = in.U, .V = in.V, .NTH = in.NTH, .KC = in.KC, .KD = in.KD, .NM = in.NM},
      in.NS, visited, out);
  if (console == ConsoleLines::write)
    console_repeat_line("0", 3 * std::int64_t(nq * nq) * std::int64_t(visited));
  return EngineStatus::ok;
}

}  // namespace qs
