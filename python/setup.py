"""Builds the extension quadstats._quadstats with the project's CMake (target _quadstats of
python/CMakeLists.txt, linked with the project's libraries) and puts it into the package.

Environment:
  QS_CMAKE_BUILD_DIR  CMake build folder (default: <repository>/build/python-ext)
  QS_JOBS             parallel build jobs (default: 4)
"""

import glob
import os
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

REPOSITORY = Path(__file__).resolve().parent.parent


BUILD_DIR = Path(os.environ.get("QS_CMAKE_BUILD_DIR", REPOSITORY / "build" / "python-ext"))
# setuptools' own build and egg-info folders also live there, not in python/: a file removed
# from the package is never installed again from an earlier build, and two build folders
# never share one.
SETUPTOOLS_DIR = BUILD_DIR / "setuptools"
SETUPTOOLS_DIR.mkdir(parents=True, exist_ok=True)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build_dir = BUILD_DIR
        ext_dir = build_dir / "python" / "quadstats"
        subprocess.run(
            ["cmake", "-S", str(REPOSITORY), "-B", str(build_dir),
             "-DCMAKE_BUILD_TYPE=Release", "-DQS_BUILD_PYTHON=ON", "-DQS_BUILD_MEX=OFF",
             "-DQS_BUILD_TESTS=OFF", f"-DQS_PYTHON={sys.executable}",
             f"-DQS_PYTHON_EXT_DIR={ext_dir}"],
            check=True)
        subprocess.run(
            ["cmake", "--build", str(build_dir), "--target", "_quadstats",
             "-j", os.environ.get("QS_JOBS", "4")],
            check=True)
        built = glob.glob(str(ext_dir / "_quadstats*.so"))
        if len(built) != 1:
            raise RuntimeError(f"expected one _quadstats*.so in {ext_dir}, found {built}")
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built[0], target)


setup(ext_modules=[Extension("quadstats._quadstats", sources=[])],
      cmdclass={"build_ext": CMakeBuild},
      options={"build": {"build_base": str(SETUPTOOLS_DIR / "build")},
               "egg_info": {"egg_base": str(SETUPTOOLS_DIR)}})
