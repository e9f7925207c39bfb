# libFuzzer targets of the WildCat readers. The converter is compiled again for them with
# the sanitizers and coverage, so that the fuzzer sees into it.
#   build-fuzz/tests/fuzz/fuzz_wildcat_<name> CORPUS build-fuzz/tests/fuzz/wildcat_seeds/<name>
set(WILDCAT_SANITIZERS -fsanitize=address,undefined -fno-sanitize-recover=undefined)

get_target_property(WILDCAT_CONVERTER_SOURCES kestrova_converter SOURCES)
add_library(kestrova_converter_fuzz STATIC ${WILDCAT_CONVERTER_SOURCES})
target_compile_options(kestrova_converter_fuzz PRIVATE ${WILDCAT_SANITIZERS} -fsanitize=fuzzer-no-link)
target_link_libraries(kestrova_converter_fuzz PUBLIC kestrova_platform kestrova_letter_case)

# The seed corpora, one folder a target, from the WildCat file generator.
if(NOT TARGET make_wildcat_files)
  add_library(wildcat_fixture STATIC ${CMAKE_SOURCE_DIR}/tests/fixtures/wildcat/wildcat_fixture.cpp)
  target_include_directories(wildcat_fixture PUBLIC ${CMAKE_SOURCE_DIR})
  add_executable(make_wildcat_files ${CMAKE_SOURCE_DIR}/tests/fixtures/wildcat/make_wildcat_files.cpp)
  target_link_libraries(make_wildcat_files PRIVATE wildcat_fixture)
endif()
set(WILDCAT_SEEDS ${CMAKE_CURRENT_BINARY_DIR}/wildcat_seeds)
add_custom_command(OUTPUT ${WILDCAT_SEEDS}/.made
  COMMAND make_wildcat_files seeds ${WILDCAT_SEEDS}
  COMMAND ${CMAKE_COMMAND} -E touch ${WILDCAT_SEEDS}/.made
  DEPENDS make_wildcat_files
  COMMENT "Seed corpora of the WildCat fuzz targets")
add_custom_target(wildcat_seeds ALL DEPENDS ${WILDCAT_SEEDS}/.made)

foreach(name activity_log user_file configwc)
  add_executable(fuzz_wildcat_${name} ${CMAKE_CURRENT_LIST_DIR}/fuzz_wildcat_${name}.cpp)
  target_compile_options(fuzz_wildcat_${name} PRIVATE -fsanitize=fuzzer,address,undefined
                         -fno-sanitize-recover=undefined)
  target_link_options(fuzz_wildcat_${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(fuzz_wildcat_${name} PRIVATE kestrova_converter_fuzz)
  add_dependencies(fuzz_wildcat_${name} wildcat_seeds)
endforeach()
