# libFuzzer targets of the catalogue readers: one a format's reader (the one for libarchive
# reads 7-Zip), and one for an archive listed as the kind of its archive-type code. The readers are
# compiled again for them with coverage and the sanitizers, so that the fuzzer sees into
# them.
#   build-fuzz/tests/fuzz/fuzz_read_<name> build-fuzz/tests/fuzz/reader_seeds/<name>
set(READER_SANITIZERS -fsanitize=address,undefined -fno-sanitize-recover=undefined)

get_target_property(READER_SOURCE_DIR kestrova_readers SOURCE_DIR)
get_target_property(READER_SOURCES kestrova_readers SOURCES)
list(TRANSFORM READER_SOURCES PREPEND ${READER_SOURCE_DIR}/)
add_library(kestrova_readers_fuzz STATIC ${READER_SOURCES})
target_compile_options(kestrova_readers_fuzz PRIVATE ${READER_SANITIZERS} -fsanitize=fuzzer-no-link)
target_link_libraries(kestrova_readers_fuzz PUBLIC kestrova_records kestrova_letter_case kestrova_platform PkgConfig::LIBARCHIVE)

# The seed corpora: the generated archives, and the tools' archives where the tools are there.
find_program(READER_SEED_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
find_program(READER_SEED_PYTHON NAMES python3)
set(READER_SEEDS ${CMAKE_CURRENT_BINARY_DIR}/reader_seeds)
set(READER_TOOL_ARCHIVES ${CMAKE_CURRENT_BINARY_DIR}/reader_tool_archives)
add_custom_command(OUTPUT ${READER_SEEDS}/.made
  COMMAND sh -c "{ sh '${CMAKE_SOURCE_DIR}/tests/fixtures/make_real_archives.sh' '${READER_TOOL_ARCHIVES}/reference'; sh '${CMAKE_SOURCE_DIR}/tests/unit/viewer/make_tool_extras.sh' '${READER_TOOL_ARCHIVES}/extras'; } >/dev/null 2>&1; true"
  COMMAND ${READER_SEED_PYTHON} ${CMAKE_SOURCE_DIR}/tests/fixtures/synthetic/make_archives.py --seeds ${READER_SEEDS}
          ${READER_TOOL_ARCHIVES}/reference ${READER_TOOL_ARCHIVES}/extras
  COMMAND ${CMAKE_COMMAND} -E touch ${READER_SEEDS}/.made
  DEPENDS ${CMAKE_SOURCE_DIR}/tests/fixtures/synthetic/make_archives.py
          ${CMAKE_SOURCE_DIR}/tests/unit/viewer/make_tool_extras.sh
  COMMENT "Seed corpora of the catalogue-reader fuzz targets"
  VERBATIM)
# The ARJ, RAR, 7-Zip and tar seeds: the tools' archives (made above), the RAR archives of
# the tree and the tar archives of the odd kinds the tar reader's tests make.
add_custom_command(OUTPUT ${READER_SEEDS}/.new_kinds_made
  COMMAND sh -c "sh '${CMAKE_SOURCE_DIR}/tests/unit/viewer/make_new_kind_extras.sh' '${READER_TOOL_ARCHIVES}/new_kinds' >/dev/null 2>&1; true"
  COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/make_new_kind_seeds.sh ${READER_SEEDS} ${READER_TOOL_ARCHIVES}/reference
          ${READER_TOOL_ARCHIVES}/new_kinds ${CMAKE_SOURCE_DIR}/tests/fixtures/synthetic/rar
  COMMAND ${CMAKE_COMMAND} -E touch ${READER_SEEDS}/.new_kinds_made
  DEPENDS ${READER_SEEDS}/.made ${CMAKE_SOURCE_DIR}/tests/unit/viewer/make_new_kind_extras.sh
          ${CMAKE_CURRENT_LIST_DIR}/make_new_kind_seeds.sh
  COMMENT "Seed corpora of the ARJ, RAR, tar and 7-Zip fuzz targets"
  VERBATIM)
add_custom_target(reader_seeds ALL DEPENDS ${READER_SEEDS}/.made ${READER_SEEDS}/.new_kinds_made)

# One target a format's reader row, on the row's own harness; adding a format is its row in
# viewer/readers/ and a file here of a few lines.
foreach(name arc zip zoo lzh arj rar tar libarchive)
  add_executable(fuzz_read_${name} ${CMAKE_CURRENT_LIST_DIR}/fuzz_read_${name}.cpp
                 ${CMAKE_CURRENT_LIST_DIR}/fuzz_read_row.cpp)
  target_compile_options(fuzz_read_${name} PRIVATE -fsanitize=fuzzer ${READER_SANITIZERS})
  target_link_options(fuzz_read_${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(fuzz_read_${name} PRIVATE kestrova_readers_fuzz)
  add_dependencies(fuzz_read_${name} reader_seeds)
endforeach()

# An archive listed as the kind of its archive-type code, through the listing and the door kit.
add_executable(fuzz_read_archive ${CMAKE_CURRENT_LIST_DIR}/fuzz_read_archive.cpp
               ${CMAKE_CURRENT_LIST_DIR}/fuzz_read_harness.cpp)
target_compile_options(fuzz_read_archive PRIVATE -fsanitize=fuzzer ${READER_SANITIZERS})
target_link_options(fuzz_read_archive PRIVATE -fsanitize=fuzzer,address,undefined)
target_link_libraries(fuzz_read_archive PRIVATE kestrova_viewer_actions kestrova_readers_fuzz)
target_include_directories(fuzz_read_archive PRIVATE ${CMAKE_SOURCE_DIR}/tests)
add_dependencies(fuzz_read_archive reader_seeds)
