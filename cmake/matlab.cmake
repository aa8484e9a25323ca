# The modules for MATLAB, with CMake's FindMatlab (cmake -DQS_BUILD_MATLAB=ON; add
# -DQS_BUILD_MEX=OFF for the MATLAB modules alone, -DMatlab_ROOT_DIR=<matlabroot> to choose
# the installation). Built into ${CMAKE_BINARY_DIR}/matlab/ as quadstats_mex.<mexext>,
# quadstats0_mex.<mexext>, the log-scale quadstats_log_mex, quadstats0_log_mex and the warping
# module quadstats_warp_mex, with the help
# files (mex/*.m) beside them. The module entry
# mex/mexmain.cpp is compiled once per module, QS_GATEWAY naming that module's gateway;
# the cores and numerics are the same static libraries the Octave modules link.

find_package(Matlab REQUIRED COMPONENTS MX_LIBRARY)

set(QS_MATLAB_OUTPUT_DIR ${CMAKE_BINARY_DIR}/matlab)

foreach(module IN ITEMS quadstats_mex quadstats0_mex quadstats_log_mex quadstats0_log_mex
                       quadstats_warp_mex)
  # The target names differ from the Octave modules'; the files keep the module names.
  matlab_add_mex(NAME ${module}_matlab MODULE
                 SRC ${PROJECT_SOURCE_DIR}/mex/mexmain.cpp ${PROJECT_SOURCE_DIR}/mex/gateway_run.cpp
                     ${PROJECT_SOURCE_DIR}/mex/${module}.cpp
                 OUTPUT_NAME ${module}
                 LINK_TO qs_checks qs_core qs_numerics Threads::Threads
                 R2017b)
  target_include_directories(${module}_matlab PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(${module}_matlab PRIVATE QS_GATEWAY=qs::${module}::mexfunction)
  set_target_properties(${module}_matlab PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${QS_MATLAB_OUTPUT_DIR}
    RUNTIME_OUTPUT_DIRECTORY ${QS_MATLAB_OUTPUT_DIR})
  configure_file(${PROJECT_SOURCE_DIR}/mex/${module}.m ${QS_MATLAB_OUTPUT_DIR}/${module}.m COPYONLY)
endforeach()
