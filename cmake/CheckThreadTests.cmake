# Fails when a test of TEST_DIR starts a thread but is not named by THREADS (the GoogleTest filter its
# executable gives morvane_tests), so that the ThreadSanitizer build would never run it.
#   cmake -D TEST_DIR=<folder> -D "THREADS=<filter>" -P cmake/CheckThreadTests.cmake
# A test is the text from one TEST/TEST_F/TYPED_TEST line to the next; it starts a thread when it
# names std::thread, std::jthread (not their ::id) or std::async.
if(NOT TEST_DIR)
  message(FATAL_ERROR "CheckThreadTests: TEST_DIR is not set")
endif()

# The filter's patterns as regular expressions ('*' any text, '?' one character).
string(REPLACE ":" ";" _patterns "${THREADS}")
set(_regexes "")
foreach(_p IN LISTS _patterns)
  string(REGEX REPLACE "([][.+^$(){}|\\\\])" "\\\\\\1" _r "${_p}")
  string(REPLACE "*" ".*" _r "${_r}")
  string(REPLACE "?" "." _r "${_r}")
  list(APPEND _regexes "^${_r}$")
endforeach()

file(GLOB _files "${TEST_DIR}/*.cpp")
set(_missing "")
foreach(_file IN LISTS _files)
  file(STRINGS "${_file}" _lines)
  set(_test "")
  foreach(_line IN LISTS _lines)
    if(_line MATCHES "^(TEST|TEST_F|TYPED_TEST)\\(([A-Za-z0-9_]+), *([A-Za-z0-9_]+)\\)")
      set(_test "${CMAKE_MATCH_2}.${CMAKE_MATCH_3}")
    elseif(_test AND _line MATCHES "std::(j?thread([^:]|$)|async)")
      set(_named FALSE)
      foreach(_r IN LISTS _regexes)
        if(_test MATCHES "${_r}")
          set(_named TRUE)
        endif()
      endforeach()
      if(NOT _named)
        get_filename_component(_name "${_file}" NAME)
        list(APPEND _missing "${_name}: ${_test}")
      endif()
      set(_test "")  # reported once
    endif()
  endforeach()
endforeach()

if(_missing)
  list(JOIN _missing "\n" _text)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E echo "${_text}")
  message(FATAL_ERROR "The tests above start threads but are missing from THREADS in tests/CMakeLists.txt")
endif()
