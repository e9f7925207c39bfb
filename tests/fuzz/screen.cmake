# libFuzzer target of the local screen model: whatever bytes reach the console (a welcome
# screen, a text member, a member name) are fed to it.
#   build-fuzz/tests/fuzz/fuzz_screen_model
add_executable(fuzz_screen_model ${CMAKE_CURRENT_LIST_DIR}/fuzz_screen_model.cpp
               ${CMAKE_SOURCE_DIR}/platform/screen.cpp)
target_compile_options(fuzz_screen_model PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
target_link_options(fuzz_screen_model PRIVATE -fsanitize=fuzzer,address,undefined)
target_link_libraries(fuzz_screen_model PRIVATE PkgConfig::VTERM)
