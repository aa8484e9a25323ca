"""Time of one E-step of the full model from Python against the same engine called directly
(C++) and through the Octave module, on the benchmark's medium problem (bench_problem_dump
writes it and times the engine on it); and whether two Python threads calling at once take
the time of one call (the GIL released while the engine works).

    python bench/python_overhead.py --dump build-bench/bench/bench_problem_dump --mex build/mex

The hosts are timed in alternated rounds (C++, Python, Octave, then again), each round N calls
of each kind after 5 untimed ones, so a drift of the machine's speed reaches all of them alike;
every figure is the median of all calls of its kind, with the median over rounds of the
per-round ratios. Kinds:
the natural scale (the Octave module always writes its console lines, 43,200 "0" lines per
medium call, to /dev/null here: Python is timed quiet and with console=True into /dev/null,
C++ quiet) and the log scale (nothing written by any host), with one engine thread and with
the default count. The thread figure: two Python threads making N calls each at once against
one thread making N calls, one engine thread per call, median over rounds of the ratio (1 when
the calls overlap fully, 2 when they are serialised), and the speed of a pure-Python thread
while another thread is inside a call against its speed between calls (about 1 when the GIL
is released, near 0 when it is held; the load cancels in this ratio).
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from contextlib import contextmanager
from pathlib import Path

import numpy as np

import quadstats


def read_arrays(path):
    v = np.fromfile(path, dtype=np.float64)
    n, pos, arrays = int(v[0]), 1, []
    for _ in range(n):
        nd = int(v[pos])
        dims = tuple(int(d) for d in v[pos + 1:pos + 1 + nd])
        pos += 1 + nd
        size = int(np.prod(dims))
        arrays.append(np.asfortranarray(v[pos:pos + size].reshape(dims, order="F")))
        pos += size
    return arrays


def times_ms(call, n):
    for _ in range(5):  # untimed, as in the other hosts
        call()
    out = []
    for _ in range(n):
        start = time.perf_counter()
        call()
        out.append(1e3 * (time.perf_counter() - start))
    return out


@contextmanager
def stdout_to_devnull():
    sys.stdout.flush()
    saved = os.dup(1)
    null = os.open(os.devnull, os.O_WRONLY)
    os.dup2(null, 1)
    try:
        yield
    finally:
        os.dup2(saved, 1)
        os.close(null)
        os.close(saved)


# One Octave process per round: the calls of every kind, each call's time in ms written to
# a file per kind. QUADSTATS_NUM_THREADS is read by every call, so setenv picks the count.
OCTAVE_TIMING = r"""
fid = fopen('{data}', 'r'); n = fread(fid, 1, 'double'); in = cell(1, n);
for i = 1:n
  nd = fread(fid, 1, 'double'); dims = fread(fid, nd, 'double')';
  in{{i}} = reshape(fread(fid, prod(dims), 'double'), dims);
end
fclose(fid);
out = cell(1, 14);
kinds = {{'natural', 'log'}}; counts = {{'1', ''}};
for k = 1:2
  for c = 1:2
    setenv('QUADSTATS_NUM_THREADS', counts{{c}});
    f = 'quadstats_mex'; if k == 2, f = 'quadstats_log_mex'; end
    for r = 1:5
      [out{{:}}] = feval(f, in{{:}});
    end
    t = zeros(1, {n});
    for r = 1:{n}
      s = tic; [out{{:}}] = feval(f, in{{:}}); t(r) = toc(s);
    end
    fid = fopen(sprintf('{folder}/%s_%d.txt', kinds{{k}}, c), 'w');
    fprintf(fid, '%.6f\n', 1e3 * t); fclose(fid);
  end
end
"""


def octave_round(mex, data, n, folder):
    """{(scale, threads): [ms, ...]} of one Octave process, or None without Octave."""
    octave = shutil.which("octave-cli")
    if octave is None or not Path(mex, "quadstats_log_mex.mex").exists():
        return None
    script = f"addpath('{mex}');" + OCTAVE_TIMING.format(data=data, n=n, folder=folder)
    env = dict(os.environ)
    env.pop("QUADSTATS_NUM_THREADS", None)
    subprocess.run([octave, "--norc", "--no-gui", "--quiet", "--eval", script],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True, env=env)
    out = {}
    for scale in ("natural", "log"):
        for c, threads in ((1, 1), (2, 0)):
            text = Path(folder, f"{scale}_{c}.txt").read_text()
            out[(scale, threads)] = [float(v) for v in text.split()]
    return out


def cpp_round(dump, n):
    out = {}
    for scale in ("natural", "log"):
        for threads in (1, 0):
            text = subprocess.run([dump, "--time", str(n), scale, str(threads)], check=True,
                                  capture_output=True, text=True).stdout
            out[(scale, threads)] = [float(v) for v in text.split()]
    return out


def python_round(args, n):
    out = {}
    for threads in (1, 0):
        out[("natural", threads)] = times_ms(lambda: quadstats.full(*args, nthreads=threads), n)
        with stdout_to_devnull():
            out[("console", threads)] = times_ms(
                lambda: quadstats.full(*args, console=True, nthreads=threads), n)
        out[("log", threads)] = times_ms(
            lambda: quadstats.full(*args, log=True, nthreads=threads), n)
    return out


def thread_round(args, n):
    """Seconds of n calls in one thread and of n calls in each of two threads at once; and
    how fast a pure-Python thread runs while another thread is inside a call, relative to
    its speed between calls (about 1 when the engine works without the GIL, near 0 when it
    holds it; a ratio of two rates, so the machine's load cancels)."""
    def work(spans):
        for _ in range(n):
            start = time.perf_counter()
            quadstats.full(*args, nthreads=1)
            spans.append((start, time.perf_counter()))

    def timed(k):
        spans = [[] for _ in range(k)]
        threads = [threading.Thread(target=work, args=(spans[i],)) for i in range(k)]
        start = time.perf_counter()
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        return time.perf_counter() - start

    one, two = timed(1), timed(2)
    spans, ticks, done = [], [], threading.Event()

    def counter():
        while not done.is_set():
            ticks.append(time.perf_counter())

    def caller():
        for _ in range(n):
            time.sleep(0.002)  # the counter runs alone for a while between calls
            start = time.perf_counter()
            quadstats.full(*args, nthreads=1)
            spans.append((start, time.perf_counter()))
        done.set()

    threads = [threading.Thread(target=counter), threading.Thread(target=caller)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    ticks = np.array(ticks)
    inside = sum(int(np.sum((ticks > s) & (ticks < e))) for s, e in spans)
    t_inside = sum(e - s for s, e in spans)
    t_total = ticks[-1] - ticks[0]
    rate_in = inside / t_inside
    rate_out = (ticks.size - inside) / max(t_total - t_inside, 1e-9)
    return one, two, rate_in / rate_out


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dump", required=True, help="the bench_problem_dump executable")
    parser.add_argument("--mex", default="build/mex", help="folder of the Octave modules")
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--calls", type=int, default=20, help="calls of each kind per round")
    opts = parser.parse_args()

    hosts = {"C++": [], "Python": [], "Octave": []}
    gil = []
    with tempfile.TemporaryDirectory() as folder:
        data = Path(folder, "medium.bin")
        subprocess.run([opts.dump, str(data)], check=True)
        a = read_arrays(data)
        args = [a[0], a[1], a[2], a[3].shape[1], a[4].shape[1], *a[5:]]
        for _ in range(opts.rounds):
            hosts["C++"].append(cpp_round(opts.dump, opts.calls))
            hosts["Python"].append(python_round(args, opts.calls))
            oct_round = octave_round(os.path.abspath(opts.mex), data, opts.calls, folder)
            if oct_round is not None:
                hosts["Octave"].append(oct_round)
            gil.append(thread_round(args, opts.calls))

    def median(host, kind):
        return statistics.median(v for r in hosts[host] for v in r[kind])

    def ratio(host, kind, base_host, base_kind):
        return statistics.median(statistics.median(r[kind]) / statistics.median(b[base_kind])
                                 for r, b in zip(hosts[host], hosts[base_host]))

    print(f"medium problem: NT={len(a[0])}, NQ={a[5].shape[1]}, full model; "
          f"{opts.rounds} rounds x {opts.calls} calls of each kind; medians in ms")
    for threads, label in ((1, "1 engine thread"), (0, "default thread count")):
        nat, con, log = ("natural", threads), ("console", threads), ("log", threads)
        cpp_n, cpp_l = median("C++", nat), median("C++", log)
        py_n, py_c, py_l = median("Python", nat), median("Python", con), median("Python", log)
        print(f"{label}:")
        line = (f"  natural scale: C++ quiet {cpp_n:.3f}, Python quiet {py_n:.3f} "
                f"({1e3 * (py_n - cpp_n):+.0f} us, ratio {ratio('Python', nat, 'C++', nat):.3f})"
                f", Python console=True {py_c:.3f}")
        if hosts["Octave"]:
            line += (f", Octave (console lines) {median('Octave', nat):.3f} (Python console / "
                     f"Octave {ratio('Python', con, 'Octave', nat):.3f})")
        print(line)
        line = (f"  log scale:     C++ {cpp_l:.3f}, Python {py_l:.3f} "
                f"({1e3 * (py_l - cpp_l):+.0f} us, ratio {ratio('Python', log, 'C++', log):.3f})")
        if hosts["Octave"]:
            oc_l = median("Octave", log)
            line += (f", Octave {oc_l:.3f} ({1e3 * (oc_l - cpp_l):+.0f} us against C++; "
                     f"Python / Octave {ratio('Python', log, 'Octave', log):.3f})")
        print(line)
    one = statistics.median(g[0] for g in gil)
    two = statistics.median(g[1] for g in gil)
    print(f"two Python threads at once ({opts.calls} quiet calls each, 1 engine thread): "
          f"{1e3 * two:.0f} ms against one thread's {1e3 * one:.0f} ms, ratio "
          f"{statistics.median(g[1] / g[0] for g in gil):.2f} (1: the calls overlap fully; "
          f"2: serialised); a pure-Python thread runs at "
          f"{statistics.median(g[2] for g in gil):.2f} of its speed while another is inside a "
          f"call (1: the GIL is released; 0: held)")

    # The Python layer alone: quadstats.full against the extension called with the arrays it
    # converts to, alternated call by call; the median of the paired differences.
    from quadstats import _quadstats, estep
    conv = estep._convert(estep._FULL_ARGS, args, "quadstats")
    diffs = []
    for _ in range(10 * opts.calls):
        t0 = time.perf_counter()
        quadstats.full(*args, nthreads=1)
        t1 = time.perf_counter()
        _quadstats.full(False, *conv, console=False, nthreads=1)
        t2 = time.perf_counter()
        diffs.append(1e6 * ((t1 - t0) - (t2 - t1)))
    print(f"the Python layer on the medium problem (conversion, options, result; paired with "
          f"the extension called on converted arrays, {10 * opts.calls} pairs): "
          f"{statistics.median(diffs):.1f} us")

    tiny = ([0.0], [3.0], [0.0, 1.0], 0, 1, np.zeros((0, 1)), np.zeros((0, 1)), np.zeros(0),
            [2.0], np.zeros((1, 0)), np.zeros((1, 0)), 1.0, [1.0], [1.0])
    tiny_us = 1e3 * statistics.median(times_ms(lambda: quadstats.full(*tiny), 2000))
    print(f"whole Python call on the smallest problem (worked example): {tiny_us:.1f} us")


if __name__ == "__main__":
    main()
