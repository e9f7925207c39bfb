// Keys, line input, paging and text files.
#pragma once

#include <cstdint>

namespace kestrova {

constexpr int INACTIVITY_SECONDS = 180;

// A key waiting at the console or from the caller, or 0; never blocks. A break signal, a
// hang-up signal or a lost carrier ends the door here.
int term_getkey();

// The one wait for the caller: output waiting goes out, then it blocks until a key comes
// from the console or the caller (returned), or the clock reaches deadline (0 is returned;
// a deadline of 0 is none). A break signal, a hang-up signal or a lost carrier ends the
// door here.
int wait_key_until(int64_t deadline);

// A key, waited for at most the inactivity limit; after that the door ends with the
// inactivity message (exit code 3).
int wait_key();

int term_gets(char* buffer, int max);
// The More prompt once counter reaches the lines of a page (caller_page_lines); the code of
// a key the caller typed meanwhile, or 1 for an N at the prompt.
int page_check(int16_t& counter);
void show_text_file(const char* path);

// True for the codes after which a listing stops: N or Ctrl-A, Ctrl-K, Ctrl-X, space.
inline bool is_stop_code(int code) { return code == 1 || code == 11 || code == 24 || code == 32; }

}  // namespace kestrova
