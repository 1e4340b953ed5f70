include("${CMAKE_CURRENT_LIST_DIR}/MorvaneLayers.cmake")

# One library per source folder: every .cpp in the folder belongs to it. PUBLIC lists what the
# folder's headers include (every header of a folder is public), PRIVATE what only its .cpp files use.
# A library may depend only on libraries of its own layer or below (cmake/MorvaneLayers.cmake).
# The sanitizer builds compile each library in batches of files (morvane_library_build_speed); NO_UNITY
# keeps a library's files apart.
function(morvane_library name folder)
  cmake_parse_arguments(ARG "NO_UNITY" "" "PUBLIC;PRIVATE" ${ARGN})
  morvane_layer_of("${folder}" _layer)
  if(_layer EQUAL -1)
    message(FATAL_ERROR "${name}: the folder ${folder} has no layer in cmake/MorvaneLayers.cmake")
  endif()
  foreach(_dep IN LISTS ARG_PUBLIC ARG_PRIVATE)
    if(TARGET ${_dep})
      get_target_property(_depLayer ${_dep} MORVANE_LAYER)
      if(_depLayer AND _depLayer GREATER _layer)
        message(FATAL_ERROR "${name} (${folder}) cannot depend on ${_dep}, which is in a higher layer")
      endif()
    endif()
  endforeach()
  file(GLOB _sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp")
  if(_sources)
    add_library(${name} STATIC ${_sources})
    target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
    target_link_libraries(${name} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
    if(NOT ARG_NO_UNITY)
      morvane_library_build_speed(${name})
    endif()
  else()
    # A folder whose units are all headers so far.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE "${PROJECT_SOURCE_DIR}/src")
    target_link_libraries(${name} INTERFACE ${ARG_PUBLIC})
  endif()
  set_target_properties(${name} PROPERTIES MORVANE_LAYER ${_layer})
endfunction()

# The sanitizer builds (test, tsan) are built from nothing in every CI run, and each file of a library
# parses the same headers and generates the same inline functions again: with MORVANE_UNITY their
# libraries are compiled in batches of files that share one compilation. The optimised builds compile
# file by file, so that their code and figures do not depend on which files share a batch. A file
# whose file-local names clash with another's of its folder is marked SKIP_UNITY_BUILD_INCLUSION in
# src/CMakeLists.txt and compiled alone; a library that cannot be batched passes NO_UNITY.
# Their presets (CMakePresets.json) also compile without optimisation: at -O1 the sanitizers'
# instrumentation made the heaviest library files two to three times as slow to compile, and the suite
# runs no faster for it, its time going to starting the test processes.
function(morvane_library_build_speed target)
  if(MORVANE_UNITY AND (MORVANE_SANITIZE OR MORVANE_TSAN))
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  endif()
endfunction()

# The test code is glue around the libraries, and most of its compile time goes to generating the code
# of the assertions and the headers' inline functions once per file. It is compiled without
# optimisation whatever the build's flags and, with MORVANE_UNITY, in batches of files that
# share one compilation. A file whose file-local names clash with another's is marked
# SKIP_UNITY_BUILD_INCLUSION in tests/CMakeLists.txt and compiled alone.
function(morvane_test_build_speed target)
  target_compile_options(${target} PRIVATE -O0)
  if(MORVANE_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  endif()
endfunction()

# One GoogleTest executable per test folder, registered with CTest. THREADS is a GoogleTest filter
# (patterns joined by ':') naming the tests that start threads: they carry the CTest label "threads",
# which the ThreadSanitizer build (MORVANE_TSAN) runs. That build makes only the executables that
# have such tests, from only the files that start threads.
function(morvane_tests name folder)
  cmake_parse_arguments(ARG "" "THREADS" "DEPS" ${ARGN})
  file(GLOB _sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp")
  if(MORVANE_TSAN)
    # Only the files that start threads: the others would be compiled for tests this build never runs.
    set(_threadSources "")
    if(ARG_THREADS)
      foreach(_src IN LISTS _sources)
        file(STRINGS "${_src}" _uses REGEX "std::(thread|jthread|async)")
        # A folder's shared test helpers go with its threaded tests.
        get_filename_component(_leaf "${_src}" NAME)
        if(_uses OR _leaf MATCHES "TestSupport\\.cpp$")
          list(APPEND _threadSources "${_src}")
        endif()
      endforeach()
    endif()
    set(_sources ${_threadSources})
  endif()
  if(NOT _sources)
    return()
  endif()
  add_executable(${name} ${_sources})
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/src" "${PROJECT_SOURCE_DIR}/tests")
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  morvane_test_build_speed(${name})
  set(_environment "MORVANE_TEST_TMP=${CMAKE_BINARY_DIR}/testtmp")
  if(ARG_THREADS)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "${ARG_THREADS}"
      PROPERTIES ENVIRONMENT "${_environment}" LABELS threads)
    set_property(GLOBAL APPEND PROPERTY MORVANE_THREAD_TEST_EXECUTABLES ${name})
  endif()
  if(NOT MORVANE_TSAN)
    # A test that starts a thread and is missing from THREADS fails this check.
    add_test(NAME ThreadTestsListed.${name}
      COMMAND "${CMAKE_COMMAND}" -D "TEST_DIR=${CMAKE_CURRENT_SOURCE_DIR}/${folder}" -D "THREADS=${ARG_THREADS}"
              -P "${PROJECT_SOURCE_DIR}/cmake/CheckThreadTests.cmake")
    if(ARG_THREADS)
      set(_rest "-${ARG_THREADS}")
    else()
      set(_rest "*")
    endif()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "${_rest}"
      PROPERTIES ENVIRONMENT "${_environment}")
  endif()
endfunction()

# One benchmark program per source file in bench/.
function(morvane_benchmarks)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB _sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  foreach(_src ${_sources})
    get_filename_component(_name ${_src} NAME_WE)
    add_executable(${_name} ${_src})
    target_include_directories(${_name} PRIVATE "${PROJECT_SOURCE_DIR}/src")
    target_link_libraries(${_name} PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
  endforeach()
endfunction()
