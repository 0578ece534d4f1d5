# zel_sources(OUT DIRS...): every .cpp directly in the named folders.
function(zel_sources out)
  set(sources)
  foreach(dir IN LISTS ARGN)
    file(GLOB found CONFIGURE_DEPENDS ${dir}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  set(${out} ${sources} PARENT_SCOPE)
endfunction()

# zel_library(NAME DIRS... [LINK libs...]): a static library of every .cpp
# directly in the named folders. A folder set with no sources makes no target.
function(zel_library name)
  cmake_parse_arguments(ARG "" "" "DIRS;LINK" ${ARGN})
  zel_sources(sources ${ARG_DIRS})
  if(NOT sources)
    return()
  endif()
  add_library(${name} STATIC ${sources})
  target_link_libraries(${name} PUBLIC ${ARG_LINK})
endfunction()

# zel_test(NAME DIRS... LINK libs...): one GoogleTest program over every
# *_test.cpp and helper .cpp of the named folders, registered with ctest
# (which runs it under wine).
function(zel_test name)
  cmake_parse_arguments(ARG "" "" "DIRS;LINK" ${ARGN})
  zel_sources(sources ${ARG_DIRS})
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_LINK} gmock gtest_main)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  set_tests_properties(${name} PROPERTIES TIMEOUT 600 ENVIRONMENT
    "ZEL_SOURCE_DIR=${CMAKE_SOURCE_DIR};ZEL_PEER_DIR=${ZEL_PEER_DIR_WINE}")
endfunction()

# Native test peers (processes outside wine) as CTest fixtures. Each peer
# writes DIR/NAME.ready; test programs read it through tests/support/Peers.h.
set(ZEL_PEER_DIR ${CMAKE_BINARY_DIR}/peers)
string(REPLACE "/" "\\" ZEL_PEER_DIR_WINE "Z:${ZEL_PEER_DIR}")
set(ZEL_PEERS ${CMAKE_SOURCE_DIR}/tools/peers)

# zel_peer_fixture(NAME COMMAND args...): the fixture NAME runs the command
# (which gets the ready file as its last argument) for the tests that need it.
function(zel_peer_fixture name)
  add_test(NAME ${name}_start COMMAND ${ZEL_PEERS}/peer start ${name} ${ZEL_PEER_DIR} ${ARGN})
  add_test(NAME ${name}_stop COMMAND ${ZEL_PEERS}/peer stop ${name} ${ZEL_PEER_DIR})
  set_tests_properties(${name}_start PROPERTIES FIXTURES_SETUP ${name}
    ENVIRONMENT "WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix")
  set_tests_properties(${name}_stop PROPERTIES FIXTURES_CLEANUP ${name})
endfunction()

# zel_test_peers(TEST fixtures...): the test program needs these peers. A
# serial line serves one program at a time, so its users never run together.
function(zel_test_peers test)
  if(NOT TARGET ${test})
    return()
  endif()
  set(locks)
  foreach(fixture IN LISTS ARGN)
    if(fixture MATCHES "rtu|serial")
      list(APPEND locks ${fixture})
    endif()
  endforeach()
  set_tests_properties(${test} PROPERTIES FIXTURES_REQUIRED "${ARGN}" RESOURCE_LOCK "${locks}")
endfunction()
