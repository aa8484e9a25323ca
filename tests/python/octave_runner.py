"""The Octave modules as the Python tests' oracle: cases written to files, one octave-cli run
for a whole batch (tests/python/qs_py_run_cases.m), outputs, errors and console lines read back.

Found through the environment: QS_MEX_DIR (the built modules, default build/mex of the
repository) and octave-cli on PATH (or QS_OCTAVE_CLI).
"""

import os
import shutil
import subprocess
import tempfile
from pathlib import Path

import numpy as np

HERE = Path(__file__).resolve().parent
REPOSITORY = HERE.parent.parent


def octave_cli():
    return os.environ.get("QS_OCTAVE_CLI") or shutil.which("octave-cli")


def mex_dir():
    return Path(os.environ.get("QS_MEX_DIR", REPOSITORY / "build" / "mex"))


def available():
    """None when the Octave oracle can run, else why not."""
    if octave_cli() is None:
        return "octave-cli not found"
    if not (mex_dir() / "quadstats_mex.mex").exists():
        return f"no built modules in {mex_dir()} (set QS_MEX_DIR)"
    return None


def has_module(name):
    """The built module `name` (quadstats_log_mex, ...) is in mex_dir()."""
    return (mex_dir() / f"{name}.mex").exists()


def module_inputs(full, args):
    """The module's inputs for Python arguments: arrays as 2-D column-major doubles (a 1-D
    array is a column, a scalar 1 x 1), nk and order as the vectors NKV = zeros(1, nk) and
    ORV = zeros(1, order)."""
    out = []
    for i, a in enumerate(args):
        if i in (3, 4):
            out.append(np.zeros((1, int(a))))
            continue
        a = np.asarray(a, dtype=np.float64)
        if a.ndim == 0:
            a = a.reshape(1, 1)
        elif a.ndim == 1:
            a = a.reshape(-1, 1)
        out.append(a)
    return out


def _write_arrays(path, arrays):
    parts = [np.array([len(arrays)], dtype=np.float64)]
    for a in arrays:
        parts.append(np.array([a.ndim, *a.shape], dtype=np.float64))
        parts.append(np.asarray(a, dtype=np.float64).ravel(order="F"))
    np.concatenate(parts).tofile(path)


def _read_arrays(path):
    v = np.fromfile(path, dtype=np.float64)
    n, pos, arrays = int(v[0]), 1, []
    for _ in range(n):
        nd = int(v[pos])
        dims = tuple(int(d) for d in v[pos + 1:pos + 1 + nd])
        pos += 1 + nd
        size = int(np.prod(dims))
        arrays.append(v[pos:pos + size].reshape(dims, order="F"))
        pos += size
    return arrays


class OctaveCall:
    """Outcome of one module call: `outputs` (list of arrays) or `error` = (identifier,
    message), and `console`, the text the call wrote on standard output."""

    def __init__(self, outputs, error, console):
        self.outputs = outputs
        self.error = error
        self.console = console


def run(calls):
    """Runs [(module name, list of module inputs), ...] in one octave-cli; returns a list of
    OctaveCall."""
    with tempfile.TemporaryDirectory(prefix="qs_py_octave_") as folder:
        for k, (module, inputs) in enumerate(calls, start=1):
            Path(folder, f"case_{k}.txt").write_text(module)
            _write_arrays(Path(folder, f"case_{k}.bin"), inputs)
        script = (f"addpath('{mex_dir()}'); addpath('{HERE}'); "
                  f"qs_py_run_cases('{folder}', {len(calls)});")
        proc = subprocess.run([octave_cli(), "--norc", "--no-gui", "--quiet", "--eval", script],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                              timeout=600)
        if proc.returncode != 0 or "@@end\n" not in proc.stdout:
            raise RuntimeError(f"octave-cli failed ({proc.returncode}):\n{proc.stderr[-2000:]}")
        text = proc.stdout[:proc.stdout.index("@@end\n")]
        consoles = text.split("@@case ")[1:]
        results = []
        for k in range(1, len(calls) + 1):
            console = consoles[k - 1].split("\n", 1)[1]
            out_file, err_file = Path(folder, f"out_{k}.bin"), Path(folder, f"err_{k}.txt")
            if err_file.exists():
                ident, message = err_file.read_text().split("\n", 1)
                results.append(OctaveCall(None, (ident, message), console))
            else:
                results.append(OctaveCall(_read_arrays(out_file), None, console))
        return results
