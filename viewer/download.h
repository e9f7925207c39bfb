// Sending a file to the caller through the external transfer program.
#pragma once

#include "viewer/listing.h"

#include <cstdint>
#include <string>

namespace kestrova {

// The transfer program: the value of this variable, or DEFAULT_TRANSFER_PROGRAM.
constexpr const char* TRANSFER_PROGRAM_VARIABLE = "KESTRDSZ";
constexpr const char* DEFAULT_TRANSFER_PROGRAM = "dsz.com";
// A batch transfer program leaves this file in the current directory when a transfer failed.
constexpr const char* TRANSFER_FAILED_FILE = "KESTRDSZ.ERR";
// Where a download in local mode is put, in the current directory.
constexpr const char* LOCAL_DOWNLOADS_DIR = "downloads/";

// The download command for one member: extract it, check the time, ask for the protocol,
// send (retrying on request), count the download and delete the work file.
void download_member(const std::string& archive, const Catalogue& catalogue, const Member& member,
                     const std::string& temp_dir, const std::string& asked = {});

// The same for a file the door made in the work directory (the temporary archive of the
// marked members), shown to the caller as name and logged as logged (its path when empty).
void download_work_file(const std::string& path, const std::string& name, const std::string& logged = {});

// One transfer of path with protocol key X, Y or Z, logged as logged (path when empty). 0
// for success, otherwise the program's status (-1 when it could not be started or was
// ended, 1 when a batch program failed).
int run_dsz(const std::string& path, char key, const std::string& logged = {});

// Show the transfer time of a file of length bytes at the caller's speed; whole minutes.
int estimate_transfer_minutes(int64_t length);

// The clock second at which the call's time is up.
int64_t call_deadline();

}  // namespace kestrova
