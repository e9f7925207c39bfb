// A fresh WildCat directory as the current directory, a clock that stands still in UTC, and
// the console lines of what ran.
#pragma once

#include "platform/clock.h"
#include "tests/fixtures/wildcat/wildcat_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace kestrova::converter_test {

namespace wf = kestrova::wildcat_fixture;

// Base of the converter fixtures. The code under test opens files relative to the current
// directory, while the helpers here write through dir_, so both must mean the same place for the
// whole test.
class WildcatDir : public ::testing::Test {
protected:
    // A fixture with a SetUp of its own must call this one first, as nothing can be written before
    // dir_ exists.
    void SetUp() override
    {
        ::setenv("TZ", "UTC0", 1);
        ::tzset();
        // mkdtemp fills in the X's in place, so the template has to be a writable array.
        char tmpl[] = "/tmp/kestrova-wildcat-XXXXXX";
        dir_ = ::mkdtemp(tmpl);
        old_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);
        platform::set_clock(&clock_);
    }
    void TearDown() override
    {
        // clock_ dies with the fixture, so the platform must let go of it first.
        platform::set_clock(nullptr);
        // Leaves the directory before it is deleted.
        std::filesystem::current_path(old_);
        std::filesystem::remove_all(dir_);
    }

    // Empty the directory, which stays the current one.
    void clear_dir()
    {
        for (const auto& entry : std::filesystem::directory_iterator(dir_))
            std::filesystem::remove_all(entry.path());
    }

    void write(const std::string& name, const wf::Bytes& bytes) { wf::write_bytes(dir_ + "/" + name, bytes); }
    void write_text(const std::string& name, const std::string& text)
    {
        write(name, wf::Bytes(text.begin(), text.end()));
    }
    void write_log(const std::vector<std::string>& lines) { write_text("ACTIVITY.LOG", wf::activity_log(lines)); }

    std::string read(const std::string& name) const
    {
        // A missing file reads as an empty string. Binary mode keeps carriage returns visible.
        std::ifstream f(dir_ + "/" + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }

    // Console output split into lines; every line must have ended in a line feed.
    static std::vector<std::string> lines_of(const std::string& out, const std::string& end = "\n")
    {
        std::vector<std::string> lines;
        size_t start = 0;
        // "a\nb\n" gives "a" and "b", and empty output gives no lines. For "a\nb" the rest "b" is
        // reported as a failure and left out.
        while (start < out.size()) {
            size_t e = out.find(end, start);
            if (e == std::string::npos) {
                ADD_FAILURE() << "unterminated line: " << out.substr(start);
                break;
            }
            lines.push_back(out.substr(start, e - start));
            start = e + end.size();
        }
        return lines;
    }

    // Each capture must be closed by one console() call before the next starts, since only one
    // stdout capture can run at a time.
    void capture() { testing::internal::CaptureStdout(); }
    std::vector<std::string> console() { return lines_of(testing::internal::GetCapturedStdout()); }

    std::string dir_;
    std::filesystem::path old_;
    platform::ManualClock clock_;
};

}  // namespace kestrova::converter_test
