"""Every public function has a numpydoc docstring (Parameters, Returns), and the examples in
the docstrings run and print what they show."""

import doctest
import importlib
import inspect

import pytest

import quadstats

MODULES = ["quadstats.estep", "quadstats.dask", "quadstats.warping", "quadstats.fitting",
           "quadstats.plotting"]


def public_functions():
    for name in MODULES:
        module = importlib.import_module(name)
        for fname, f in inspect.getmembers(module, inspect.isfunction):
            if not fname.startswith("_") and f.__module__ == name:
                yield f"{name}.{fname}", f


@pytest.mark.parametrize("name,f", list(public_functions()), ids=lambda v: v if
                         isinstance(v, str) else "")
def test_numpydoc_sections(name, f):
    doc = inspect.getdoc(f) or ""
    for section in ("Parameters\n----------", "Returns\n-------"):
        assert section in doc, f"{name}: no {section.splitlines()[0]} section"


def test_exported_names_are_documented():
    for name in quadstats.__all__:
        assert inspect.getdoc(getattr(quadstats, name)), name


# Modules whose examples run here (those of quadstats.dask need a cluster).
RUNNABLE = ["quadstats.estep", "quadstats.warping", "quadstats.fitting", "quadstats.plotting"]


@pytest.mark.parametrize("name", RUNNABLE)
def test_docstring_examples_run(name):
    failed, attempted = doctest.testmod(importlib.import_module(name),
                                        optionflags=doctest.ELLIPSIS)
    assert attempted > 0 and failed == 0
