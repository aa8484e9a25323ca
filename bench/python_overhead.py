"""Time of one E-step from Python against the same engine called directly (C++) and through the
Octave module, on the benchmark's medium problem (bench_problem_dump writes it); and the cost
of the Python layer alone on the smallest call.

    python bench/python_overhead.py --dump build-bench/bench/bench_problem_dump --mex build/mex

Prints best-of-N times in ms. The Octave module always writes its console lines (43,200 "0"
lines per medium call, sent to /dev/null here); the Python calls are timed quiet and with
console=True into /dev/null.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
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


def best_ms(call, repeats):
    call()
    best = float("inf")
    for _ in range(repeats):
        start = time.perf_counter()
        call()
        best = min(best, time.perf_counter() - start)
    return 1e3 * best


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


OCTAVE_TIMING = r"""
fid = fopen('{data}', 'r'); n = fread(fid, 1, 'double'); in = cell(1, n);
for i = 1:n
  nd = fread(fid, 1, 'double'); dims = fread(fid, nd, 'double')';
  in{{i}} = reshape(fread(fid, prod(dims), 'double'), dims);
end
fclose(fid);
out = cell(1, 14);
[out{{:}}] = quadstats_mex(in{{:}});
best = inf;
for r = 1:{repeats}
  t = tic; [out{{:}}] = quadstats_mex(in{{:}}); best = min(best, toc(t));
end
fid = fopen('{result}', 'w'); fprintf(fid, '%.6f', 1e3 * best); fclose(fid);
"""


def octave_ms(mex, data, repeats):
    octave = shutil.which("octave-cli")
    if octave is None or not Path(mex, "quadstats_mex.mex").exists():
        return None
    with tempfile.TemporaryDirectory() as folder:
        result = Path(folder, "ms.txt")
        script = f"addpath('{mex}');" + OCTAVE_TIMING.format(data=data, repeats=repeats,
                                                            result=result)
        subprocess.run([octave, "--norc", "--no-gui", "--quiet", "--eval", script],
                       stdout=subprocess.DEVNULL, check=True)
        return float(result.read_text())


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dump", required=True, help="the bench_problem_dump executable")
    parser.add_argument("--mex", default="build/mex", help="folder of the Octave modules")
    parser.add_argument("--repeats", type=int, default=30)
    opts = parser.parse_args()

    with tempfile.TemporaryDirectory() as folder:
        data = Path(folder, "medium.bin")
        subprocess.run([opts.dump, str(data)], check=True)
        a = read_arrays(data)
        engine = subprocess.run([opts.dump, "--time", str(opts.repeats)], check=True,
                                capture_output=True, text=True).stdout.strip()
        oct_ms = octave_ms(os.path.abspath(opts.mex), data, opts.repeats)

    args = [a[0], a[1], a[2], a[3].shape[1], a[4].shape[1], *a[5:]]
    tiny = ([0.0], [3.0], [0.0, 1.0], 0, 1, np.zeros((0, 1)), np.zeros((0, 1)), np.zeros(0),
            [2.0], np.zeros((1, 0)), np.zeros((1, 0)), 1.0, [1.0], [1.0])
    tiny_ms = best_ms(lambda: quadstats.full(*tiny), 20 * opts.repeats)
    py1 = best_ms(lambda: quadstats.full(*args, nthreads=1), opts.repeats)
    pyall = best_ms(lambda: quadstats.full(*args), opts.repeats)
    with stdout_to_devnull():
        pyall_console = best_ms(lambda: quadstats.full(*args, console=True), opts.repeats)

    print(f"medium problem: NT={len(a[0])}, NQ={a[5].shape[1]}, best of {opts.repeats}")
    print(f"C++ direct ({engine.replace(' ', ', ')})")
    print(f"python quiet: {py1:.3f} ms (1 thread), {pyall:.3f} ms (all threads)")
    print(f"python console=True to /dev/null: {pyall_console:.3f} ms (all threads)")
    if oct_ms is not None:
        print(f"octave quadstats_mex (console to /dev/null): {oct_ms:.3f} ms (all threads)")
    print(f"python layer on the smallest call (worked example): {1e3 * tiny_ms:.1f} us")


if __name__ == "__main__":
    main()
