# libFuzzer target of the art canvas: an art member's bytes, as a caller uploaded them, are
# played into it.
#   build-fuzz/tests/fuzz/fuzz_art_canvas
add_executable(fuzz_art_canvas ${CMAKE_CURRENT_LIST_DIR}/fuzz_art_canvas.cpp
               ${CMAKE_SOURCE_DIR}/platform/art_canvas.cpp ${CMAKE_SOURCE_DIR}/platform/cp437.cpp)
target_include_directories(fuzz_art_canvas PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_options(fuzz_art_canvas PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
target_link_options(fuzz_art_canvas PRIVATE -fsanitize=fuzzer,address,undefined)
target_link_libraries(fuzz_art_canvas PRIVATE PkgConfig::VTERM)
