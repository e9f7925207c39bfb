# libFuzzer target of the archive's description: the bytes of a FILE_ID.DIZ on their way to
# the caller.
#   build-fuzz/tests/fuzz/fuzz_description
add_executable(fuzz_description ${CMAKE_CURRENT_LIST_DIR}/fuzz_description.cpp
               ${CMAKE_SOURCE_DIR}/viewer/description_text.cpp)
target_compile_options(fuzz_description PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
target_link_options(fuzz_description PRIVATE -fsanitize=fuzzer,address,undefined)
