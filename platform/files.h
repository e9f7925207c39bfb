// Binary file access. Every name goes through resolve_path first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::platform {

// A file opened for binary reading, with the few operations the readers use.
class InputFile {
public:
    InputFile() = default;
    explicit InputFile(std::string_view path);
    ~InputFile();
    InputFile(InputFile&& other) noexcept;
    InputFile& operator=(InputFile&& other) noexcept;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    bool is_open() const { return fd_ >= 0; }
    // Bytes actually read: fewer than n at the end of the file, 0 on error.
    size_t read(uint8_t* buf, size_t n);
    int read_byte()                  // -1 at the end of the file
    {
        if (pos_ >= block_at_ && pos_ < block_at_ + int64_t(block_len_))
            return block_[size_t(pos_++ - block_at_)];
        return read_byte_slow();
    }
    bool seek_to(int64_t offset);    // absolute; false when negative
    bool skip(int64_t distance);     // relative to the current position
    int64_t tell() const { return pos_; }
    int64_t size() const;   // the size the file had when it was opened
    void close();

private:
    int read_byte_slow();
    // Reads go through a read-ahead block, so that the readers' small header reads and a
    // text file's bytes cost one system call a block.
    static constexpr size_t BLOCK = 16384;
    int fd_ = -1;
    int64_t pos_ = 0;
    int64_t size_ = 0;        // as it was when the file was opened
    std::vector<uint8_t> block_;
    int64_t block_at_ = 0;    // the file offset of block_[0]
    size_t block_len_ = 0;    // bytes of block_ that hold file data
};

// Byte-at-a-time reading of a text file through a buffer.
class ByteReader {
public:
    explicit ByteReader(std::string_view path) : file_(path) {}
    bool is_open() const { return file_.is_open(); }
    int get()   // -1 at the end of the file
    {
        if (at_ == len_) {
            len_ = file_.read(buf_, sizeof buf_);
            at_ = 0;
            if (len_ == 0)
                return -1;
        }
        return buf_[at_++];
    }
    int peek()
    {
        int c = get();
        if (c >= 0)
            --at_;
        return c;
    }

private:
    InputFile file_;
    uint8_t buf_[4096];
    size_t at_ = 0;
    size_t len_ = 0;
};

// At most max_bytes from the start of a file; nullopt when it cannot be opened.
std::optional<std::vector<uint8_t>> read_file_prefix(std::string_view path, size_t max_bytes);

// How far a replacing file has got before it is renamed over the old one. Synced: on the disk,
// so that a machine crash leaves the old file or the new one whole. Renamed: only in the
// kernel, for a file that lives a short while and whose reader takes a short or empty file
// (what a machine crash can leave) as no file; a program that dies still leaves a whole one.
enum class Durability { Synced, Renamed };

// Replace a file in one step: a temporary file in the same directory, renamed over it,
// so that a writer that dies leaves the old file whole. The temporary file is named
// TARGET.kestrova-PID.tmp; false (and no temporary file left) when any write falls short.
bool write_file_atomic(std::string_view path, const std::vector<uint8_t>& bytes,
                       Durability durability = Durability::Synced);

// Copy a file of any size through a small buffer into a temporary file beside the
// target (named as write_file_atomic names it), renamed over it when whole.
bool copy_file(std::string_view from, std::string_view to);

// Make a new file at path and fill it with the runs of bytes that next() hands out, until
// it gives an empty run. Whatever file or symbolic link was left at path is removed first
// (a link is never followed) and the file is made exclusively. When next() gives nullopt
// (its source failed) or a write fails, the file is removed again: nothing is left at path
// unless the whole of it was written.
enum class NewFileEnd { written, source_failed, cannot_write };
NewFileEnd write_new_file(std::string_view path,
                          const std::function<std::optional<std::span<const uint8_t>>()>& next);

// The bytes that an unprivileged program may still write on the file system that holds the
// directory dir ("" is the current directory); nullopt when that cannot be told.
std::optional<uint64_t> free_bytes(std::string_view dir);

// Append one record with one write to a file opened for appending (created when missing),
// so that two programs appending at once never interleave their records. When the disk
// takes only part of it (full, or a file-size limit), the part is cut off again, so the
// file ends with the last whole record; the result is then false.
bool append_record(std::string_view path, const uint8_t* bytes, size_t n);

// The names in a directory, "." and ".." left out; empty when it cannot be read.
std::vector<std::string> directory_names(std::string_view dir);

// Remove a file, a symbolic link (never followed) or a directory with everything in it
// (links inside removed, never followed). True when nothing of that name is left.
bool remove_tree(std::string_view path);

// A file the door puts in a work directory for a while (an extracted member, the archive of
// marked members), noted in a record in that directory until it is forgotten again: a call
// that is killed cannot remove it, and its name is the member's own, which no pattern finds.
void note_work_file(std::string_view path);
void forget_work_file(std::string_view path);

// Remove what a writer that was killed left behind in dir: the temporary files of
// write_file_atomic and copy_file whose writer is no longer running, and the work files
// that the records of calls no longer running name (with the records).
void remove_abandoned_temp_files(std::string_view dir);

// Two open descriptors on the same file (the same device and inode); false when either
// cannot be looked at.
bool same_open_file(int a, int b);

}  // namespace kestrova::platform
