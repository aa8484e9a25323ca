"""The README's Python example runs as it stands and does what it says: the noise level of the
simulated data (0.1) is recovered, the log-likelihood rises and the figure is written."""

import re
import subprocess
import sys
from pathlib import Path

README = Path(__file__).resolve().parents[2] / "README.md"


def example():
    text = README.read_text()
    section = text[text.index("## From Python"):]
    section = section[:section.index("\n## ", 1)]
    blocks = re.findall(r"```python\n(.*?)```", section, re.S)
    assert len(blocks) == 1
    return blocks[0]


def test_readme_example_runs(tmp_path):
    proc = subprocess.run([sys.executable, "-c", example()], cwd=tmp_path, capture_output=True,
                          text=True, timeout=300)
    assert proc.returncode == 0, proc.stderr
    m = re.fullmatch(r"SE = ([0-9.]+), log-likelihood (\S+) -> (\S+)\n", proc.stdout)
    assert m, proc.stdout
    assert abs(float(m.group(1)) - 0.1) < 0.01
    assert float(m.group(3)) > float(m.group(2))
    assert (tmp_path / "fit.png").read_bytes()[:4] == b"\x89PNG"
