# Writes OUT: a stand-in of zeros (a data object, never code) for each of the
# project's names (namespace qm: functions, vtables, type data, objects) that
# the console fuzz target's first link, PROBE, left unresolved.
#   cmake -DPROBE=... -DOUT=... -P stand_ins.cmake
find_program(NM NAMES llvm-nm-16 llvm-nm nm REQUIRED)
execute_process(COMMAND ${NM} -D --undefined-only ${PROBE} OUTPUT_VARIABLE undefined COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "_Z[A-Z]*N[KVL]*2qm[A-Za-z0-9_]*" names "${undefined}")
list(REMOVE_DUPLICATES names)
set(text "// Written by stand_ins.cmake for a console fuzz target; do not edit.\n")
set(n 0)
foreach(name ${names})
  string(APPEND text "extern \"C\" { alignas(64) char qmStandIn${n}[256] __asm__(\"${name}\"); }\n")
  math(EXPR n "${n} + 1")
endforeach()
file(WRITE ${OUT}.new "${text}")
file(COPY_FILE ${OUT}.new ${OUT} ONLY_IF_DIFFERENT)
