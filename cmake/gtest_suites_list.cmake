# Run by CTest (see gtest_suites.cmake): asks a test program for its tests and
# writes one add_test per suite into list_file.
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
  set(content "")
  foreach(line IN LISTS lines)
    # Suite lines start in the first column and end in "." (parameterised
    # ones carry a "  # TypeParam = ..." comment after it); test lines are
    # indented.
    if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
      set(suite "${CMAKE_MATCH_1}")
      if(suite MATCHES "^DISABLED_" OR suite MATCHES "/DISABLED_")
        continue()
      endif()
      string(APPEND content
        "add_test(\"${prefix}${suite}\" \"${exe}\" \"--gtest_filter=${suite}.*\")\n"
        "set_tests_properties(\"${prefix}${suite}\" PROPERTIES WORKING_DIRECTORY \"${workdir}\")\n")
    endif()
  endforeach()
  if(content STREQUAL "")
    set(content "# ${exe} has no tests\n")
  endif()
  file(WRITE "${list_file}" "${content}")
endfunction()
