# The short fuzz runs as one CTest test, where clang is there: tests/fuzz/run_short.sh builds
# the fuzz targets in fuzz/ of this build tree and runs every target for 30 seconds on its
# seeds, as many at a time as the machine has cores.
# Included from tests/CMakeLists.txt: include(${CMAKE_CURRENT_SOURCE_DIR}/fuzz/ctest.cmake)
find_program(KESTROVA_FUZZ_CLANG NAMES clang++)
if(KESTROVA_FUZZ_CLANG)
  add_test(NAME fuzz.short_runs COMMAND sh ${CMAKE_SOURCE_DIR}/tests/fuzz/run_short.sh ${CMAKE_BINARY_DIR}/fuzz)
  # Alone, so that its fuzzers do not slow the end-to-end tests past their time limits.
  set_tests_properties(fuzz.short_runs PROPERTIES LABELS fuzz TIMEOUT 900 RUN_SERIAL TRUE)
endif()
