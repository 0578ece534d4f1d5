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

# zel_test(NAME DIRS... LINK libs... [SHARDS n] [APART suites...]): one GoogleTest program over
# every *_test.cpp and helper .cpp of the named folders, registered with ctest
# (which runs it under wine). With SHARDS, ctest runs it as n entries
# NAME_1ofn ... NAME_nofn, each running every n-th test (GoogleTest's own
# sharding), so every test, a newly added one too, runs in exactly one entry
# and no entry takes long. The entries share the program's peers and data, so
# they hold a lock of the program's name and run one after another. A test
# suite named in APART (a long one) runs in an entry of its own,
# NAME_<suite>, and in no shard.
# zel_test_entries(OUT NAME) gives the ctest names of a program's entries.
function(zel_test name)
  cmake_parse_arguments(ARG "" "SHARDS" "DIRS;LINK;APART" ${ARGN})
  zel_sources(sources ${ARG_DIRS})
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_LINK} gmock gtest_main)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  set(environment "ZEL_SOURCE_DIR=${CMAKE_SOURCE_DIR};ZEL_PEER_DIR=${ZEL_PEER_DIR_WINE}")
  if(NOT ARG_SHARDS OR ARG_SHARDS LESS 2)
    add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
    set_tests_properties(${name} PROPERTIES TIMEOUT 600 ENVIRONMENT "${environment}")
    set_property(GLOBAL PROPERTY ZEL_TEST_ENTRIES_${name} ${name})
    return()
  endif()
  set(entries)
  set(apart)
  foreach(suite IN LISTS ARG_APART)
    set(entry ${name}_${suite})
    add_test(NAME ${entry} COMMAND ${name} --gtest_brief=1 --gtest_filter=${suite}.*)
    set_tests_properties(${entry} PROPERTIES TIMEOUT 600 RESOURCE_LOCK ${name} ENVIRONMENT "${environment}")
    list(APPEND entries ${entry})
    list(APPEND apart ${suite}.*)
  endforeach()
  set(shardFilter)
  if(apart)
    list(JOIN apart ":" apart)
    set(shardFilter --gtest_filter=-${apart})
  endif()
  math(EXPR last "${ARG_SHARDS} - 1")
  foreach(index RANGE ${last})
    math(EXPR number "${index} + 1")
    set(entry ${name}_${number}of${ARG_SHARDS})
    add_test(NAME ${entry} COMMAND ${name} --gtest_brief=1 ${shardFilter})
    set_tests_properties(${entry} PROPERTIES TIMEOUT 600 RESOURCE_LOCK ${name}
      ENVIRONMENT "${environment};GTEST_TOTAL_SHARDS=${ARG_SHARDS};GTEST_SHARD_INDEX=${index}")
    list(APPEND entries ${entry})
  endforeach()
  set_property(GLOBAL PROPERTY ZEL_TEST_ENTRIES_${name} ${entries})
endfunction()

function(zel_test_entries out name)
  get_property(entries GLOBAL PROPERTY ZEL_TEST_ENTRIES_${name})
  set(${out} ${entries} PARENT_SCOPE)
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
  zel_test_entries(entries ${test})
  set_property(TEST ${entries} APPEND PROPERTY FIXTURES_REQUIRED ${ARGN})
  set_property(TEST ${entries} APPEND PROPERTY RESOURCE_LOCK ${locks})
endfunction()
