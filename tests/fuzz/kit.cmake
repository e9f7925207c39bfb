# libFuzzer target of the kit's text filter: a member's or a text file's bytes on their way
# to the caller.
#   build-fuzz/tests/fuzz/fuzz_text_filter
add_executable(fuzz_text_filter ${CMAKE_CURRENT_LIST_DIR}/fuzz_text_filter.cpp
               ${CMAKE_SOURCE_DIR}/kit/text_filter.cpp)
target_compile_options(fuzz_text_filter PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
target_link_options(fuzz_text_filter PRIVATE -fsanitize=fuzzer,address,undefined)
