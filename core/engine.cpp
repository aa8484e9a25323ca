// Assumed (the gateways check them): every count >= 0; the integer parts of NU and J are
// >= 0, those of J add up to at most NCV and those of NU over the curves so reached to at most
// NT; RU >= NTH + KC, RV >= NTH + KD (ldu >= RU, ldv >= RV); V holds at least NQ columns;
// NM = NK + OR; SE != 0. Counts beyond these (a negative integer part, sums past NCV or NT)
// are clamped, so no array is read or written outside its bounds.
//
// Set-up (as the straightforward passes): BRK(k) = ((k - 1) w) h + lo, KMEAN = inverse Jupp of
// THETA0, THP(p, i) = (U(i, a) + THETA0(i)) + V(i, b), KNODE = inverse Jupp of THP. Then:
// every node pair's knot check (the first failing pair in likelihood-pass order ends the call),
// the basis rows at the kSlots registered values, per pair the tabulated warping and fitted
// values, and the subjects in data-determined chunks on the call's threads, folded in chunk
// order.

#include "core/engine.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "console/console.h"
#include "core/call_team.h"
#include "core/grid_rows.h"
#include "core/knot_failure.h"
#include "core/moment_assembly.h"
#include "core/ordered_chunks.h"
#include "core/pair_tables.h"
#include "core/subject_pass.h"
#include "splines/jupp2.h"
#include "warping/basis.h"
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

// Chunks of subjects (plan_chunks): each holds the work left over kChunkDivisor, between
// kChunkWorkMin and kChunkWorkMax (observations and curves times NQ^2); fixed by the data.
constexpr std::uint64_t kChunkDivisor = 64;
constexpr std::uint64_t kChunkWorkMin = std::uint64_t(1) << 16;
constexpr std::uint64_t kChunkWorkMax = std::uint64_t(1) << 21;

// Subjects take the curves in storage order, curves the observations (sizes are the integer
// parts of J and NU, clamped to the curves and observations there are). Per curve
// P = (sqrt(SE^2 6.283185308))^n as a repeated product.
void lay_out(const EngineInput& in, double SE2, std::vector<SubjectSpan>& subjects,
             std::vector<CurveSpan>& curves) {
  const std::size_t ns = size_of(in.NS), ncv = size_of(in.NCV), nt = size_of(in.NT);
  const double root = std::sqrt(SE2 * 6.283185308);
  subjects.resize(ns);
  std::size_t c = 0, o = 0;
  for (std::size_t s = 0; s < ns; ++s) {
    const std::size_t js = std::min(size_of(count_part(in.J[s])), ncv - c);
    subjects[s] = SubjectSpan{static_cast<int>(c), static_cast<int>(js), o, 0};
    for (std::size_t k = 0; k < js; ++k, ++c) {
      const std::size_t n = std::min(size_of(count_part(in.NU[c])), nt - o);
      double P = 1.0;
      for (std::size_t j = 0; j < n; ++j) P *= root;
      curves.push_back(CurveSpan{o, static_cast<int>(n), P});
      o += n;
    }
    subjects[s].nobs = o - subjects[s].o0;
  }
}

// First subject of each chunk, then NS: consecutive subjects until the chunk holds its target
// work, NQ^2 (observations + curves + 1) + NQ RU^2 per subject. The target is the work still
// left over kChunkDivisor (within [kChunkWorkMin, kChunkWorkMax]), so chunks shrink towards
// the end of the data and the last ones, which decide when the threads finish, are small.
std::vector<int> plan_chunks(const std::vector<SubjectSpan>& subjects, int NQ, int RU) {
  const std::uint64_t npair = std::uint64_t(NQ) * std::uint64_t(NQ);
  const std::uint64_t ru = size_of(RU);
  std::vector<std::uint64_t> work(subjects.size());
  std::uint64_t left = 0;
  for (std::size_t s = 0; s < subjects.size(); ++s) {
    work[s] = npair * (subjects[s].nobs + std::uint64_t(subjects[s].ncurves) + 1) +
              std::uint64_t(NQ) * ru * ru;
    left += work[s];
  }
  std::vector<int> start{0};
  std::uint64_t target = std::clamp<std::uint64_t>(left / kChunkDivisor, kChunkWorkMin, kChunkWorkMax);
  std::uint64_t acc = 0;
  for (std::size_t s = 0; s < subjects.size(); ++s) {
    acc += work[s];
    left -= work[s];
    if (acc >= target && s + 1 < subjects.size()) {
      start.push_back(static_cast<int>(s + 1));
      acc = 0;
      target = std::clamp<std::uint64_t>(left / kChunkDivisor, kChunkWorkMin, kChunkWorkMax);
    }
  }
  start.push_back(static_cast<int>(subjects.size()));
  return start;
}

}  // namespace

void engine_run(const EngineInput& in, const EngineOutput& out, int& flag, int nthreads,
                ConsoleLines console) {
  const bool lines = console == ConsoleLines::write;
  flag = 0;
  const std::size_t ns = size_of(in.NS), ncv = size_of(in.NCV);
  const std::size_t nth = size_of(in.NTH), nm = size_of(in.NM);
  const std::size_t ru = size_of(in.RU), rv = size_of(in.RV);
  const std::size_t kc = size_of(in.KC), kd = size_of(in.KD);
  const int NQ = in.NQ > 0 ? in.NQ : 0;
  const std::size_t nq = size_of(NQ), npair = nq * nq;
  const double lo = in.RNG[0], hi = in.RNG[1];

  std::vector<SubjectSpan> subjects;
  std::vector<CurveSpan> curves;
  const double SE2 = in.SE * in.SE;
  lay_out(in, SE2, subjects, curves);
  const std::size_t visited = curves.size();

  const double w = hi - lo;
  const double h = 1.0 / static_cast<double>(in.NK + 1);
  const int nbrk = in.NK + 2;
  std::vector<double> brk(size_of(nbrk));
  for (int k = 0; k < nbrk; ++k) brk[std::size_t(k)] = (static_cast<double>(k) * w) * h + lo;

  std::vector<double> kmean(nth), thp(npair * nth), knode(npair * nth);
  jupp2(in.THETA0, lo, hi, "inverse", kmean.data(), flag, 1, in.NTH);
  if (flag == 1) return;
  for (std::size_t a = 0; a < nq; ++a)
    for (std::size_t b = 0; b < nq; ++b) {
      const std::size_t p = a * nq + b;
      for (std::size_t i = 0; i < nth; ++i)
        thp[i * npair + p] = (in.U[a * size_of(in.ldu) + i] + in.THETA0[i]) + in.V[b * size_of(in.ldv) + i];
    }
  jupp2(thp.data(), lo, hi, "inverse", knode.data(), flag, static_cast<int>(npair), in.NTH);
  flag = 0;
  std::fill(out.LIK, out.LIK + ns, 0.0);

  if (visited > 0 && NQ > 0) {
    const PairFailure failure =
        first_failing_pair(knode.data(), npair, in.NTH, kmean.data(), lo, hi);
    if (failure.pair >= 0) {
      if (lines) {
        console_repeat_line("0", evaluations_before(failure, NQ, std::int64_t(visited)));
        console_line(hwarp_message(failure.check));
      }
      flag = 1;
      return;
    }
  }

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
  if (NQ == 0) return;

  // Shared tables: the basis rows at the registered values, and per pair the warping, its
  // search table and the fitted values (built on first use by the call's threads). Then the
  // subjects, in chunks of consecutive subjects fixed by the data alone (plan_chunks), on
  // the call's threads, their sums folded in chunk order.
  GridRows rows;
  PairTables pairs;
  std::vector<double> hval, hslope;
  if (visited > 0) {
    std::vector<double> tgrid(kWarpGrid);
    const std::size_t nnode = nth + 2;
    hval.resize(nnode * kWarpGrid);
    hslope.resize(nnode * kWarpGrid);
    hwarp_grid(lo, hi, tgrid.data());
    basis(tgrid.data(), kmean.data(), lo, hi, hval.data(), hslope.data(), kWarpGrid, in.NTH);
    build_grid_rows(tgrid.data(), hi, brk.data(), nbrk, in.OR, in.M, rows);
  }
  const PairInputs pin{hval.data(), hslope.data(), kmean.data(), knode.data(), lo, hi, NQ,
                       in.NTH, in.U, in.ldu, in.V, in.ldv, in.M, in.C, in.D,
                       static_cast<int>(kc), static_cast<int>(kd), in.NM, &rows};
  if (visited > 0) size_pair_tables(pin, pairs);

  const std::vector<int> chunk_start = plan_chunks(subjects, NQ, in.RU);
  int max_curves = 0;
  std::size_t max_obs = 0;
  for (std::size_t k = 0; k + 1 < chunk_start.size(); ++k) {
    int ncurves = 0;
    std::size_t nobs = 0;
    for (int s = chunk_start[k]; s < chunk_start[k + 1]; ++s) {
      ncurves += subjects[std::size_t(s)].ncurves;
      nobs += subjects[std::size_t(s)].nobs;
    }
    max_curves = std::max(max_curves, ncurves);
    max_obs = std::max(max_obs, nobs);
  }
  const int nchunks = static_cast<int>(chunk_start.size()) - 1;

  const PassData data{in.T, in.X, in.U, in.ldu, in.RU, in.V, in.ldv, in.RV, NQ, in.NS, in.NCV,
                      SE2, kd > 0, in.NTH, static_cast<int>(kc), static_cast<int>(kd), &pin, &pairs,
                      subjects.data(), curves.data(), out.LIK, out.EU, out.EV, out.EUU, out.EVV};
  const int workers = team_size(nthreads, nchunks);
  const bool per_b = kd > 0;
  ChunkSums total;
  total.size(NQ, per_b);
  // Result slots, sized by the worker that first uses one (their pages are touched there).
  // A chunk that finishes ahead of an earlier one keeps its slot; the cap bounds the memory.
  std::vector<ChunkSums> slots(std::size_t(std::max(1, std::min(4 * workers + 8, nchunks))));
  OrderedChunks order(nchunks, static_cast<int>(slots.size()));
  run_team(workers, [&](int) {
    try {
      SubjectScratch scratch;
      scratch.size(pin, max_curves, max_obs);
      for (OrderedChunks::Claim c; (c = order.claim()).chunk >= 0;) {
        const int chunk = c.chunk;
        ChunkSums& sums = slots[std::size_t(c.slot)];
        if (sums.ga.empty())
          sums.size(NQ, per_b);
        else
          sums.clear();
        run_subjects(data, chunk_start[std::size_t(chunk)], chunk_start[std::size_t(chunk) + 1],
                     scratch, sums);
        order.finish(chunk, c.slot, [&](int, int slot) { total.add(slots[std::size_t(slot)]); });
      }
    } catch (...) {
      order.abort();
      throw;
    }
  });

  // Data-wide outputs.
  out.SRSS[0] = total.srss;
  if (visited > 0) {
    const AssemblyInputs ain{in.U, in.ldu, in.V, in.ldv, NQ, in.NTH, static_cast<int>(kc),
                             static_cast<int>(kd), in.NM};
    assemble_basis_sums(rows, total, ain, out.SBB, out.SBX, out.SBBC, out.SBRC, out.SBBD,
                        out.SBRD);
    if (total.nonfinite) out.SRSS[0] = std::numeric_limits<double>::quiet_NaN();
  }
  for (std::size_t c = 0; c < visited; ++c)
    for (std::size_t i = 0; i < rv * rv; ++i) out.SVV[i] += out.EVV[c * rv * rv + i];
  for (std::size_t s = 0; s < ns; ++s)
    for (std::size_t i = 0; i < ru * ru; ++i) out.SUU[i] += out.EUU[s * ru * ru + i];

  if (lines) console_repeat_line("0", 3 * std::int64_t(npair) * std::int64_t(visited));
}

}  // namespace qs
