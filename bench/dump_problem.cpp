// The benchmark's medium problem (draw_problem(BenchShape{}, 11), as quadstats_bench draws it)
// for other hosts' timings (bench/python_overhead.py), and the engine's own time on it.
//
//   bench_problem_dump FILE     writes the 14 inputs of quadstats_mex to FILE: doubles, the
//                               number of arrays, then per array its number of dimensions,
//                               its dimensions and its values in column-major order
//   bench_problem_dump --time N SCALE THREADS
//                               N direct calls of qs::quadstats (quiet console; SCALE natural)
//                               or qs::quadstats_log (SCALE log) with THREADS threads (0: the
//                               default count), each call's time in ms on a line of its own,
//                               after 5 untimed calls

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench_problem.h"
#include "core/quadstats.h"

namespace {

using qs::bench::BenchProblem;

void put(std::FILE* f, const std::vector<double>& v) {
  std::fwrite(v.data(), sizeof(double), v.size(), f);
}

void put_array(std::FILE* f, double rows, double cols, const std::vector<double>& data) {
  put(f, {2.0, rows, cols});
  put(f, data);
}

int dump(const BenchProblem& p, const char* file) {
  std::FILE* f = std::fopen(file, "wb");
  if (f == nullptr) return 1;
  const auto d = [](int n) { return static_cast<double>(n); };
  put(f, {14.0});
  put_array(f, d(p.NT), 1, p.T);
  put_array(f, d(p.NT), 1, p.X);
  put_array(f, 1, 2, p.RNG);
  put_array(f, 1, d(p.NK), std::vector<double>(std::size_t(p.NK), 0.0));
  put_array(f, 1, d(p.OR), std::vector<double>(std::size_t(p.OR), 0.0));
  put_array(f, d(p.RU), d(p.NQ), p.U);
  put_array(f, d(p.RV), d(p.NQ), p.V);
  put_array(f, d(p.NTH), 1, p.THETA0);
  put_array(f, d(p.NM), 1, p.M);
  put_array(f, d(p.NM), d(p.KC), p.C);
  put_array(f, d(p.NM), d(p.KD), p.D);
  put_array(f, 1, 1, {p.SE});
  put_array(f, d(p.NCV), 1, p.NU);
  put_array(f, d(p.NS), 1, p.J);
  return std::fclose(f) == 0 ? 0 : 1;
}

// Untimed calls first, as every host of bench/python_overhead.py makes them.
constexpr int kWarmUp = 5;

void times_ms(const BenchProblem& p, bool log, int nthreads, int repeats) {
  qs::bench::FullOutputs o(p);
  for (int r = -kWarmUp; r < repeats; ++r) {
    const auto start = std::chrono::steady_clock::now();
    if (log) {
      qs::bench::call_full_log(p, o, nthreads);
    } else {
      qs::quadstats(p.T.data(), p.X.data(), p.RNG.data(), p.NK, p.OR, p.U.data(), p.V.data(),
                    p.THETA0.data(), p.M.data(), p.C.data(), p.D.data(), p.SE, p.NU.data(),
                    p.J.data(), p.NS, p.NCV, p.NT, p.NQ, p.NQ * p.NQ, p.KC, p.KD, p.NTH, p.NM, p.RU,
                    p.RV, o.SUU.data(), o.SVV.data(), o.SBB.data(), o.SBX.data(), o.SRSS.data(),
                    o.SBBC.data(), o.SBRC.data(), o.SBBD.data(), o.SBRD.data(), o.LIK.data(),
                    o.EU.data(), o.EV.data(), o.EUU.data(), o.EVV.data(), o.flag, nthreads,
                    qs::ConsoleLines::quiet);
    }
    const std::chrono::duration<double, std::milli> t = std::chrono::steady_clock::now() - start;
    if (r >= 0) std::printf("%.6f\n", t.count());
  }
}

}  // namespace

int main(int argc, char** argv) {
  const BenchProblem p = qs::bench::draw_problem(qs::bench::BenchShape{}, 11);
  if (argc == 5 && std::strcmp(argv[1], "--time") == 0) {
    times_ms(p, std::strcmp(argv[3], "log") == 0, std::atoi(argv[4]),
             std::max(1, std::atoi(argv[2])));
    return 0;
  }
  if (argc == 2) return dump(p, argv[1]);
  std::fprintf(stderr, "usage: bench_problem_dump FILE | --time N natural|log THREADS\n");
  return 2;
}
