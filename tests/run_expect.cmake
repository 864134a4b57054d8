# Runs PROG with ARGS and checks its exit code (WANT_CODE) and that its
# standard error holds every text of the list WANT_ERR.
execute_process(COMMAND ${PROG} ${ARGS}
  RESULT_VARIABLE code
  OUTPUT_VARIABLE out
  ERROR_VARIABLE err
  TIMEOUT 20)
if(NOT code STREQUAL "${WANT_CODE}")
  message(FATAL_ERROR "exit code ${code}, want ${WANT_CODE}\nstdout:\n${out}\nstderr:\n${err}")
endif()
foreach(want IN LISTS WANT_ERR)
  string(FIND "${err}" "${want}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "standard error lacks \"${want}\":\n${err}")
  endif()
endforeach()
