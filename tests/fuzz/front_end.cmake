# libFuzzer targets of the front end's readers of text files: CALLINFO.BBS and the value
# lines of kestrova.cnf.
#   build-fuzz/tests/fuzz/fuzz_front_end_<name> build-fuzz/tests/fuzz/front_end_seeds/<name>
# (an absolute corpus path: the CALLINFO.BBS target works in a directory of its own)
set(FRONT_END_SEEDS ${CMAKE_CURRENT_BINARY_DIR}/front_end_seeds)
file(MAKE_DIRECTORY ${FRONT_END_SEEDS}/callinfo ${FRONT_END_SEEDS}/value_line)
string(JOIN "\r\n" CALLINFO_SEED "JOHN SMITH" 2 "SOMEWHERE, USA" 10 60 COLOR 555-1212 57 3 "14:05" "13:62" x
       3 10 120 500 x x NO Z "09/26/89" 0 0 0 4 12 8 REMOTE COM1 "01/01/89" x x x x x x "")
file(WRITE ${FRONT_END_SEEDS}/callinfo/remote ${CALLINFO_SEED})
file(WRITE ${FRONT_END_SEEDS}/value_line/cnf
     "; options\r\n#port\r\ncom2\r\n#video ansi\r\nansi\r\n#timelimit\r\n30\r\n#paths\r\n/files/\r\n\n\tx;y z\r\n")

foreach(name callinfo value_line)
  add_executable(fuzz_front_end_${name} ${CMAKE_CURRENT_LIST_DIR}/fuzz_front_end_${name}.cpp
                 ${CMAKE_SOURCE_DIR}/front_end/callinfo.cpp ${CMAKE_SOURCE_DIR}/front_end/options_file.cpp)
  target_compile_options(fuzz_front_end_${name} PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
  target_link_options(fuzz_front_end_${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(fuzz_front_end_${name} PRIVATE kestrova_kit kestrova_records)
endforeach()
