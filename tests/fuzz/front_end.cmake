# libFuzzer targets of the front end's readers of text files: CALLINFO.BBS, the value
# lines of kestrova.cnf, and the drop files of other hosts.
#   build-fuzz/tests/fuzz/fuzz_front_end_<name> build-fuzz/tests/fuzz/front_end_seeds/<name>
# (an absolute corpus path: the CALLINFO.BBS target works in a directory of its own)
set(FRONT_END_SEEDS ${CMAKE_CURRENT_BINARY_DIR}/front_end_seeds)
file(MAKE_DIRECTORY ${FRONT_END_SEEDS}/callinfo ${FRONT_END_SEEDS}/value_line ${FRONT_END_SEEDS}/drop_file)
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

# The drop files: the first byte picks the kind by its value modulo 3 ("0" DOOR32.SYS,
# "1" DOOR.SYS, "2" DORINFO).
string(JOIN "\r\n" DOOR32_SEED 2 -1 115200 "Board of Eve" 3 "Eve Enigma" eve 10 546 1 1 "")
file(WRITE ${FRONT_END_SEEDS}/drop_file/door32 "0${DOOR32_SEED}")
string(JOIN "\n" DOOR_SYS_SEED COM1: 38400 8 1 38400 Y Y Y Y "Joe Caller" "Springfield, IL" 123-456-7890
       123-456-7890 pw 50 12 "09/26/89" 2700 45 GR 24 N "1,2" 1 "12/31/99" 42 Z 3 17 1500 2048 "" "" "" "" Sysop
       joe none Y N Y 7 0 "00/00/00" "14:05" "14:05" 20 3 0 0 x 0 0 "")
file(WRITE ${FRONT_END_SEEDS}/drop_file/door_sys "1${DOOR_SYS_SEED}")
string(JOIN "\r" DORINFO_SEED "MY BBS" SYSOP "" COM1 "38400 BAUD,N,8,1" 0 JOE CALLER "SPRINGFIELD, IL" 1 50 44 "")
file(WRITE ${FRONT_END_SEEDS}/drop_file/dorinfo "2${DORINFO_SEED}")

add_executable(fuzz_front_end_drop_file ${CMAKE_CURRENT_LIST_DIR}/fuzz_front_end_drop_file.cpp
               ${CMAKE_SOURCE_DIR}/front_end/drop_file.cpp ${CMAKE_SOURCE_DIR}/front_end/caller_import.cpp
               ${CMAKE_SOURCE_DIR}/front_end/callinfo.cpp ${CMAKE_SOURCE_DIR}/front_end/options_file.cpp)
target_compile_options(fuzz_front_end_drop_file PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
target_link_options(fuzz_front_end_drop_file PRIVATE -fsanitize=fuzzer,address,undefined)
target_link_libraries(fuzz_front_end_drop_file PRIVATE kestrova_kit kestrova_records)
