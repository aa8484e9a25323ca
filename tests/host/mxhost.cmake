# The host stand-in (qs_mxhost) and the gateway sources compiled against it (qs_gateways_host).
# Included by tests/host/CMakeLists.txt and by fuzz/CMakeLists.txt; defines each target once.
if(NOT TARGET qs_mxhost)
  add_library(qs_mxhost STATIC
    ${PROJECT_SOURCE_DIR}/tests/host/mxhost.cpp
    ${PROJECT_SOURCE_DIR}/tests/host/host_arrays.cpp
    ${PROJECT_SOURCE_DIR}/tests/host/host_call.cpp)
  target_include_directories(qs_mxhost PUBLIC ${PROJECT_SOURCE_DIR}/tests/host ${PROJECT_SOURCE_DIR})
endif()

# Every gateway source of mex/ except the module entry (the stand-in calls the gateways directly).
if(NOT TARGET qs_gateways_host
   AND EXISTS ${PROJECT_SOURCE_DIR}/mex/quadstats_mex.cpp
   AND EXISTS ${PROJECT_SOURCE_DIR}/mex/quadstats0_mex.cpp
   AND TARGET qs_core)
  file(GLOB qs_gateway_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/mex/*.cpp)
  list(FILTER qs_gateway_sources EXCLUDE REGEX "/mexmain\\.cpp$|octave")
  add_library(qs_gateways_host STATIC ${qs_gateway_sources})
  target_link_libraries(qs_gateways_host PUBLIC qs_mxhost qs_core)
endif()
