# The guard that keeps the test keys of tools/testsign out of every build but
# a test build. It compares keys, not lines: a test key given with blanks
# around it, another comment or options in front of it is still the test key
# the client would trust, so each Base64 field of a line is decoded and its
# bytes are what is compared.

# qm_base64_hex(OUT TEXT): the bytes of TEXT, standard Base64 with its padding,
# as lowercase hex; empty when TEXT is not such Base64.
function(qm_base64_hex out text)
  set(${out} "" PARENT_SCOPE)
  string(LENGTH "${text}" n)
  math(EXPR rem "${n} % 4")
  if(n EQUAL 0 OR NOT rem EQUAL 0 OR NOT text MATCHES "^[A-Za-z0-9+/]+=?=?$")
    return()
  endif()
  set(alphabet "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")
  set(hexdigits "0123456789abcdef")
  string(REGEX REPLACE "=+$" "" digits "${text}")
  string(LENGTH "${digits}" m)
  math(EXPR last "${m} - 1")
  set(hex "")
  set(acc 0)
  set(bits 0)
  foreach(i RANGE ${last})
    string(SUBSTRING "${digits}" ${i} 1 c)
    string(FIND "${alphabet}" "${c}" v)
    math(EXPR acc "((${acc} << 6) | ${v}) & 4095")
    math(EXPR bits "${bits} + 6")
    if(bits GREATER_EQUAL 8)
      math(EXPR bits "${bits} - 8")
      math(EXPR hi "(${acc} >> (${bits} + 4)) & 15")
      math(EXPR lo "(${acc} >> ${bits}) & 15")
      string(SUBSTRING "${hexdigits}" ${hi} 1 h)
      string(SUBSTRING "${hexdigits}" ${lo} 1 l)
      string(APPEND hex "${h}${l}")
    endif()
  endforeach()
  set(${out} "${hex}" PARENT_SCOPE)
endfunction()

# qm_decoded_keys(OUT LINE...): the decoded bytes (hex) of every blank-separated
# field of the lines that is Base64 of at least 32 bytes: a release key, or
# the key of an authorized-keys line wherever its options put it. Shorter
# fields (a comment that happens to read as Base64) are no key.
function(qm_decoded_keys out)
  set(keys "")
  foreach(line IN LISTS ARGN)
    string(REGEX MATCHALL "[^ \t\r\n]+" fields "${line}")
    foreach(f IN LISTS fields)
      qm_base64_hex(hex "${f}")
      string(LENGTH "${hex}" hexlen)
      if(hexlen GREATER_EQUAL 64)
        list(APPEND keys "${hex}")
      endif()
    endforeach()
  endforeach()
  set(${out} "${keys}" PARENT_SCOPE)
endfunction()

# qm_test_key_in(OUT TEST_LINES BUILD_LINES): OUT is true when a key of the
# TEST_LINES list is also one of the BUILD_LINES list.
function(qm_test_key_in out test_lines build_lines)
  qm_decoded_keys(test_keys ${test_lines})
  qm_decoded_keys(build_keys ${build_lines})
  set(found FALSE)
  foreach(k IN LISTS test_keys)
    if(k IN_LIST build_keys)
      set(found TRUE)
    endif()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()
