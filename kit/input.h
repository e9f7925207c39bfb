// Keys, line input, paging and text files.
#pragma once

#include <cstdint>

namespace kestrova {

constexpr int INACTIVITY_SECONDS = 180;
constexpr int16_t PAGE_LINES = 23;

int term_getkey();
int term_gets(char* buffer, int max);
int page_check(int16_t& counter);
void show_text_file(const char* path);

// True for the codes after which a listing stops: N or Ctrl-A, Ctrl-K, Ctrl-X, space.
inline bool is_stop_code(int code) { return code == 1 || code == 11 || code == 24 || code == 32; }

// Block for at most a short moment until the console or the port has input.
void wait_for_input();

}  // namespace kestrova
