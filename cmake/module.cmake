# The headers nearly every file of the application includes (QM_DESK_SHARED_PCH),
# and with them those of nearly every test (QM_DESK_TESTS_SHARED_PCH).
set(QM_DESK_SHARED_PCH
  <algorithm> <chrono> <cmath> <cstdint> <expected> <filesystem> <functional> <map> <memory>
  <mutex> <optional> <string> <string_view> <thread> <utility> <vector>
  <nlohmann/json.hpp> ${PROJECT_SOURCE_DIR}/core/jsontext/instances.h <fmt/core.h>)
set(QM_DESK_TESTS_SHARED_PCH ${QM_DESK_SHARED_PCH} <gtest/gtest.h> <gmock/gmock.h> <httplib.h>)

# qm_shared_pch(TARGET HOST [HEADERS...]): with QM_PCH_SHARED, TARGET uses the
# precompiled header of HOST; with HOST "", TARGET is the host and compiles
# HEADERS into it. GCC takes a precompiled header only when the flags and
# macros are the same as the host's, else it parses the headers again: a
# member of the family must compile with the same flags as its host, and
# -Winvalid-pch says so in the build's log when one does not.
function(qm_shared_pch target host)
  if(NOT QM_PCH_SHARED)
    return()
  endif()
  target_compile_options(${target} PRIVATE -Winvalid-pch)
  if(host STREQUAL "")
    target_precompile_headers(${target} PRIVATE ${ARGN})
  else()
    target_precompile_headers(${target} REUSE_FROM ${host})
  endif()
endfunction()

# qm_folder_sources(SRCS TESTS STUB): the folder's .cpp files that are not
# _test.cpp into SRCS (the file STUB, made empty, when there are none, so a
# folder whose code has not arrived yet still builds) and its _test.cpp
# files into TESTS.
function(qm_folder_sources srcs_var tests_var stub)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(tests)
    list(REMOVE_ITEM srcs ${tests})
  endif()
  if(NOT srcs)
    # Written only when it differs: a stub written anew at every configure
    # would be newer than its object, and every program linking it relinks.
    file(CONFIGURE OUTPUT ${stub} CONTENT "// empty\n")
    set(srcs ${stub})
  endif()
  set(${srcs_var} ${srcs} PARENT_SCOPE)
  set(${tests_var} ${tests} PARENT_SCOPE)
endfunction()

# qm_module(NAME dir LIBS ...): one library per module folder. Every .cpp in the
# folder that does not end in _test.cpp is part of the library; the _test.cpp
# files form the module's test program, registered with CTest.
function(qm_module name)
  cmake_parse_arguments(M "" "" "LIBS;TEST_LIBS;PCH" ${ARGN})
  qm_folder_sources(srcs tests ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${M_LIBS})
  if(M_PCH AND QM_PCH)
    target_precompile_headers(${name} PRIVATE ${M_PCH})
  endif()
  if(tests)
    add_executable(${name}_tests ${tests} ${PROJECT_SOURCE_DIR}/cmake/test_main.cpp)
    target_compile_definitions(${name}_tests PRIVATE QM_TEST_OUT_DEFAULT="${CMAKE_BINARY_DIR}/test-out")
    target_link_libraries(${name}_tests PRIVATE ${name} ${M_TEST_LIBS} GTest::gmock GTest::gtest)
    if(M_PCH AND QM_PCH)
      target_precompile_headers(${name}_tests PRIVATE ${M_PCH} <gtest/gtest.h>)
    endif()
    qm_gtest_suites(${name}_tests "${name}.")
  endif()
endfunction()

# qm_room(NAME LIBS ...): one room of the application (a folder under
# internal/desk) as an object library qm_desk_NAME. LIBS names the rooms below
# it (qm_desk_kit, ...) and the outside libraries it uses. The rooms' objects
# are gathered into the one static library qm_desk, so a method declared with
# a lower room's type may be defined in a higher room without a link cycle.
# The room's _test.cpp files form its test program, linked with qm_desk.
# TEST_BUILD_ONLY names files of the folder (code and tests) that only a test
# build compiles. A room in a family folder is named by its path
# ("console/frame"); its library and test program take the path with "_" for
# "/" (qm_desk_console_frame, qm_desk_console_frame_tests).
function(qm_room path)
  cmake_parse_arguments(M "" "" "LIBS;TEST_LIBS;TEST_BUILD_ONLY" ${ARGN})
  string(REPLACE "/" "_" name "${path}")
  qm_folder_sources(srcs tests ${CMAKE_CURRENT_BINARY_DIR}/qm_desk_${name}_empty.cpp)
  if(NOT QM_TEST_BUILD)
    foreach(f ${M_TEST_BUILD_ONLY})
      list(REMOVE_ITEM srcs ${CMAKE_CURRENT_SOURCE_DIR}/${f})
      set_property(GLOBAL APPEND PROPERTY QM_DESK_TEST_BUILD_ONLY ${CMAKE_CURRENT_SOURCE_DIR}/${f})
    endforeach()
  endif()
  set(lib qm_desk_${name})
  add_library(${lib} OBJECT ${srcs})
  target_include_directories(${lib} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${lib} PUBLIC ${M_LIBS} qm_desk_base)
  qm_desk_pch(${lib})
  set_property(GLOBAL APPEND PROPERTY QM_DESK_ROOM_LIBS ${lib})
  if(tests)
    set_property(GLOBAL APPEND PROPERTY QM_DESK_ROOM_TESTS "${name}|${CMAKE_CURRENT_SOURCE_DIR}|${M_TEST_LIBS}")
  endif()
endfunction()
