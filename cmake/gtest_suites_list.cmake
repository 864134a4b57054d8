# Run by CTest (see gtest_suites.cmake): asks a test program for its tests and
# writes one add_test per batch of suites into list_file.

# Appends the batch being gathered (if any) to `content` and starts a new one.
macro(qm_gtest_batch_add)
  if(NOT batch STREQUAL "")
    string(APPEND content
      "add_test(\"${prefix}${batch_name}\" \"${exe}\" \"--gtest_filter=${batch}\")\n"
      "set_tests_properties(\"${prefix}${batch_name}\" PROPERTIES WORKING_DIRECTORY \"${workdir}\")\n")
  endif()
  set(batch "")
  set(batch_name "")
  set(batch_suites 0)
  set(batch_tests 0)
endmacro()

function(qm_list_gtest_suites exe prefix workdir list_file)
  execute_process(COMMAND "${exe}" --gtest_list_tests
    WORKING_DIRECTORY "${workdir}"
    OUTPUT_VARIABLE out
    ERROR_VARIABLE err
    RESULT_VARIABLE rc
    TIMEOUT 120)
  if(NOT rc EQUAL 0)
    # A program that cannot even list its tests is one failing test, so the
    # run reports it instead of silently having nothing to run.
    file(WRITE "${list_file}"
      "add_test(\"${prefix}LISTING\" \"${exe}\" --gtest_list_tests)\n"
      "set_tests_properties(\"${prefix}LISTING\" PROPERTIES WORKING_DIRECTORY \"${workdir}\")\n")
    message(WARNING "${exe} --gtest_list_tests failed (${rc}): ${err}")
    return()
  endif()
  string(REPLACE ";" "\\;" out "${out}")
  string(REPLACE "\n" ";" lines "${out}")
  # Suites go to CTest in batches of neighbours (one process each): a
  # sanitizer build's process costs most of a second of CPU just to start
  # and to scan for leaks at exit (0.9 s for a program of the whole
  # application), and most suites run in less than that. A batch is named by
  # its suites joined with "+", so `ctest -R Suite` still finds the one that
  # holds a suite.
  set(max_suites 8)
  set(max_tests 80)
  set(content "")
  set(batch "")
  set(batch_name "")
  set(batch_suites 0)
  set(batch_tests 0)
  set(suite "")
  foreach(line IN LISTS lines)
    # Suite lines start in the first column and end in "." (parameterised
    # ones carry a "  # TypeParam = ..." comment after it); test lines are
    # indented.
    if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
      set(suite "${CMAKE_MATCH_1}")
      if(suite MATCHES "^DISABLED_" OR suite MATCHES "/DISABLED_")
        set(suite "")
        continue()
      endif()
      if(batch_suites GREATER_EQUAL max_suites OR batch_tests GREATER_EQUAL max_tests)
        qm_gtest_batch_add()
      endif()
      if(batch STREQUAL "")
        set(batch "${suite}.*")
        set(batch_name "${suite}")
      else()
        string(APPEND batch ":${suite}.*")
        string(APPEND batch_name "+${suite}")
      endif()
      math(EXPR batch_suites "${batch_suites} + 1")
    elseif(NOT suite STREQUAL "" AND line MATCHES "^  [^ ]" AND NOT line MATCHES "^  DISABLED_")
      math(EXPR batch_tests "${batch_tests} + 1")
    endif()
  endforeach()
  qm_gtest_batch_add()
  if(content STREQUAL "")
    set(content "# ${exe} has no tests\n")
  endif()
  file(WRITE "${list_file}" "${content}")
endfunction()
