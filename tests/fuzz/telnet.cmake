# libFuzzer target of the telnet line's input: what a caller sends, as libtelnet and the
# door's own framing in front of it take it.
#   build-fuzz/tests/fuzz/fuzz_telnet_input build-fuzz/tests/fuzz/telnet_seeds/input
set(TELNET_FUZZ_SANITIZERS -fsanitize=address,undefined -fno-sanitize-recover=undefined)
add_library(kestrova_telnet_fuzz STATIC ${CMAKE_SOURCE_DIR}/platform/lines.cpp ${CMAKE_SOURCE_DIR}/platform/line_state.cpp
            ${CMAKE_SOURCE_DIR}/platform/telnet_input.cpp ${CMAKE_SOURCE_DIR}/platform/serial.cpp)
target_compile_options(kestrova_telnet_fuzz PRIVATE ${TELNET_FUZZ_SANITIZERS} -fsanitize=fuzzer-no-link)
target_include_directories(kestrova_telnet_fuzz PUBLIC ${TELNET_INCLUDE_DIRS})
target_link_libraries(kestrova_telnet_fuzz PUBLIC kestrova_platform)

add_executable(fuzz_telnet_input ${CMAKE_CURRENT_LIST_DIR}/fuzz_telnet_input.cpp)
target_compile_options(fuzz_telnet_input PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
target_link_options(fuzz_telnet_input PRIVATE -fsanitize=fuzzer,address,undefined)
target_link_libraries(fuzz_telnet_input PRIVATE kestrova_telnet_fuzz)

# Seeds: a negotiation, subnegotiations whole and over-long, a caller's COMPRESS2 marker with
# a deflated stream after it, and every kind of Return, each behind its split byte.
set(TELNET_SEEDS ${CMAKE_CURRENT_BINARY_DIR}/telnet_seeds/input)
find_program(TELNET_SEED_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
find_program(TELNET_SEED_PYTHON NAMES python3)
add_custom_command(OUTPUT ${TELNET_SEEDS}/.made
  COMMAND ${TELNET_SEED_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/make_telnet_seeds.py ${TELNET_SEEDS}
  COMMAND ${CMAKE_COMMAND} -E touch ${TELNET_SEEDS}/.made
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/make_telnet_seeds.py
  COMMENT "Seed corpus of the telnet input fuzz target"
  VERBATIM)
add_custom_target(telnet_fuzz_seeds ALL DEPENDS ${TELNET_SEEDS}/.made)
