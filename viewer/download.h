// Sending a file to the caller through the external transfer program.
#pragma once

#include <cstdint>

namespace kestrova {

// The transfer program: the value of this variable, or DEFAULT_TRANSFER_PROGRAM.
constexpr const char* TRANSFER_PROGRAM_VARIABLE = "KESTRDSZ";
constexpr const char* DEFAULT_TRANSFER_PROGRAM = "dsz.com";
// A batch transfer program leaves this file in the current directory when a transfer failed.
constexpr const char* TRANSFER_FAILED_FILE = "KESTRDSZ.ERR";

// The download command for one member (archive path not empty), or for a file that already
// lies in temp_dir (empty archive path: the temporary archive of the marked members).
// Extracts, checks the time, asks for the protocol, sends (retrying on request), counts the
// download and deletes the work file.
void download_member(const char* archive, const char* member, const char* temp_dir);

// One transfer of path with protocol key X, Y or Z, logged. 0 for success, otherwise the
// program's status (-1 when it could not be started, 1 when a batch program failed).
int run_dsz(const char* path, char key);

// Show the transfer time of a file of length bytes at the caller's speed; whole minutes.
int estimate_transfer_minutes(int64_t length);

}  // namespace kestrova
