# qm_gtest_suites(TARGET PREFIX): registers the test program TARGET with CTest
# as one test per test suite (PREFIX + suite name, run with
# --gtest_filter=Suite.*), not one per test.
#
# A sanitizer build's test program spends about a second of CPU time just
# starting and, at exit, scanning its heap for leaks; with one process per
# test that was two thirds of all the CPU time the tests took. A suite shares
# its set-up code and fixtures anyway, and the whole programs are known to
# pass when run in one process, so a suite is the unit CTest schedules.
#
# The suites are listed when CTest starts (like DISCOVERY_MODE PRE_TEST of
# gtest_discover_tests), again only when the program is newer than its list.
#
# Every test program goes through here, so here its own code also gets the
# sanitizer build's flags for tools (QM_ASAN_TOOL_FLAGS): unoptimised and not
# instrumented, since the tests' expansions of the test macros are most of
# its compile time, while the code under test keeps -O1 and every check.
function(qm_gtest_suites target prefix)
  target_compile_options(${target} PRIVATE ${QM_ASAN_TOOL_FLAGS})
  # A test program is one unity batch, however many files it has: its batches
  # shared most of their work (the test macros' and the fixtures' templates,
  # the headers that the precompiled one leaves out), so the kit's and the
  # play room's programs in one batch each took 87 s of CPU against 105 s in
  # batches of 16 files.
  set_property(TARGET ${target} PROPERTY UNITY_BUILD_BATCH_SIZE 0)
  set(dir "${CMAKE_CURRENT_BINARY_DIR}")
  set(list_file "${dir}/${target}_suites_list.cmake")
  set(include_file "${dir}/${target}_suites.cmake")
  file(GENERATE OUTPUT "${include_file}" CONTENT
"set(exe \"$<TARGET_FILE:${target}>\")
set(list_file \"${list_file}\")
if(NOT EXISTS \"\${list_file}\" OR \"\${exe}\" IS_NEWER_THAN \"\${list_file}\")
  include(\"${PROJECT_SOURCE_DIR}/cmake/gtest_suites_list.cmake\")
  qm_list_gtest_suites(\"\${exe}\" \"${prefix}\" \"${dir}\" \"\${list_file}\")
endif()
include(\"\${list_file}\")
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
