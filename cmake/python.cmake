# The Python interpreter and pybind11 for the extension of the package quadstats (python/) and
# the test-only extension (tests/python/). Included from the top level so both folders see them.

set(QS_PYTHON "" CACHE FILEPATH
    "Python interpreter the extensions are built for (default /usr/bin/python3, else python3)")
if(QS_PYTHON)
  set(Python3_EXECUTABLE ${QS_PYTHON})
elseif(EXISTS /usr/bin/python3)
  set(Python3_EXECUTABLE /usr/bin/python3)
endif()
find_package(Python3 REQUIRED COMPONENTS Interpreter Development.Module)
find_package(pybind11 CONFIG REQUIRED)
