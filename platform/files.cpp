/*
 * Reads, replaces, appends to and clears away files for the rest of the program. InputFile reads
 * by offset through one cached block, while writers build a temporary file beside the target and
 * rename it into place. The process number in each temporary name and work record tells
 * remove_abandoned_temp_files whose leftovers they are. note_work_file and forget_work_file keep a
 * list per directory in memory and mirror it to disk, so that a later program can delete what a
 * dead one left. That cleanup treats the program's own number as dead, so it has to run before the
 * program writes or notes anything in that directory.
 */
#include "platform/files.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace kestrova::platform {

InputFile::InputFile(std::string_view path)
{
    fd_ = ::open(resolve_path(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ >= 0) {
        struct stat st;
        if (::fstat(fd_, &st) == 0 && !S_ISDIR(st.st_mode)) {
            // Taken once at opening. read still goes by the real end of the file, so a file that
            // grows or shrinks later no longer agrees with size().
            size_ = int64_t(st.st_size);
        } else {
            ::close(fd_);
            fd_ = -1;
        }
    }
}

InputFile::~InputFile() { close(); }

InputFile::InputFile(InputFile&& other) noexcept
    : fd_(other.fd_), pos_(other.pos_), size_(other.size_), block_(std::move(other.block_)), block_at_(other.block_at_),
      block_len_(other.block_len_)
{
    // The source gives up the descriptor, or its destructor would close the one now used here. Its
    // block length drops to 0 because the block's bytes have moved away.
    other.fd_ = -1;
    other.block_len_ = 0;
}

InputFile& InputFile::operator=(InputFile&& other) noexcept
{
    if (this != &other) {
        close();
        fd_ = other.fd_;
        pos_ = other.pos_;
        size_ = other.size_;
        block_ = std::move(other.block_);
        block_at_ = other.block_at_;
        block_len_ = other.block_len_;
        other.fd_ = -1;
        other.block_len_ = 0;
    }
    return *this;
}

// Setting fd_ to -1 makes a second close, such as the destructor's, do nothing.
void InputFile::close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

namespace {

// Bytes at offset, as many as the file has up to n.
size_t pread_all(int fd, uint8_t* buf, size_t n, int64_t offset)
{
    size_t got = 0;
    while (got < n) {
        ssize_t r = ::pread(fd, buf + got, n - got, offset + int64_t(got));
        if (r < 0 && errno == EINTR)
            continue;
        // End of file and a read error both end the loop, so the caller sees only a short count.
        if (r <= 0)
            break;
        got += size_t(r);
    }
    return got;
}

}  // namespace

// Each round serves what the cached block covers, then refills it or reads directly. With a block
// of 500 bytes at offset 1000, pos_ 1400 and n 300, the first round copies 100 bytes from offset
// 400 of the block. The next starts at 1500, outside the block, and needs a new read for the other
// 200.
size_t InputFile::read(uint8_t* buf, size_t n)
{
    if (fd_ < 0)
        return 0;
    size_t got = 0;
    while (got < n) {
        int64_t at = pos_ + int64_t(got);
        if (at >= block_at_ && at < block_at_ + int64_t(block_len_)) {
            size_t from = size_t(at - block_at_);
            size_t take = std::min(n - got, block_len_ - from);
            std::memcpy(buf + got, block_.data() + from, take);
            got += take;
            continue;
        }
        if (n - got >= BLOCK) {
            // A long read goes straight to the caller's buffer.
            got += pread_all(fd_, buf + got, n - got, at);
            break;
        }
        // The new block starts at the wanted offset itself, with no alignment. A failed read
        // leaves block_len_ at 0, so old bytes can't be taken for the new range.
        block_.resize(BLOCK);
        block_at_ = at;
        block_len_ = pread_all(fd_, block_.data(), BLOCK, at);
        if (block_len_ == 0)
            break;
    }
    pos_ += int64_t(got);
    return got;
}

int InputFile::read_byte_slow()
{
    uint8_t b;
    return read(&b, 1) == 1 ? b : -1;
}

bool InputFile::seek_to(int64_t offset)
{
    // An offset past the end is accepted, and the next read there returns 0. The cached block is
    // kept, so a short seek back needs no system call.
    if (offset < 0)
        return false;
    pos_ = offset;
    return true;
}

bool InputFile::skip(int64_t distance) { return seek_to(pos_ + distance); }

int64_t InputFile::size() const { return fd_ >= 0 ? size_ : 0; }

std::optional<std::vector<uint8_t>> read_file_prefix(std::string_view path, size_t max_bytes)
{
    // Only a file that can't be opened gives nullopt; an empty one gives an empty vector. The
    // buffer is allocated at max_bytes first, however small the file is.
    InputFile f(path);
    if (!f.is_open())
        return std::nullopt;
    std::vector<uint8_t> bytes(max_bytes);
    bytes.resize(f.read(bytes.data(), max_bytes));
    return bytes;
}

static bool write_all(int fd, const uint8_t* p, size_t n)
{
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes counts as failure, or the loop could spin without progress.
        if (w <= 0)
            return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}

// The temporary file a writer makes beside its target: TARGET.kestrova-PID.tmp.
static constexpr std::string_view TEMP_MARK = ".kestrova-";
static constexpr std::string_view TEMP_END = ".tmp";

static std::string temp_path_for(const std::string& target)
{
    // Lying in the target's directory keeps the later rename within one file system.
    return target + std::string(TEMP_MARK) + std::to_string(::getpid()) + std::string(TEMP_END);
}

// The writer's process number of a temporary file's name, or 0 when it is no such name.
static long temp_file_writer(const std::string& name)
{
    if (name.size() <= TEMP_END.size() || name.compare(name.size() - TEMP_END.size(), TEMP_END.size(), TEMP_END) != 0)
        return 0;
    std::string rest = name.substr(0, name.size() - TEMP_END.size());
    // The last mark counts, since the target's own name may contain one:
    // "x.kestrova-7.kestrova-412.tmp" gives 412.
    size_t mark = rest.rfind(TEMP_MARK);
    if (mark == std::string::npos || mark == 0)
        return 0;
    std::string digits = rest.substr(mark + TEMP_MARK.size());
    // Nine digits fit a 32-bit long, so strtol can't overflow.
    if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    return std::strtol(digits.c_str(), nullptr, 10);
}

bool write_file_atomic(std::string_view path_in, const std::vector<uint8_t>& bytes, Durability durability)
{
    std::string path = resolve_path(path_in);
    std::string tmp = temp_path_for(path);
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return false;
    // Unless Renamed is asked for, the bytes are synced before the rename gives them the target's
    // name.
    bool ok = write_all(fd, bytes.data(), bytes.size()) && (durability == Durability::Renamed || ::fsync(fd) == 0);
    // close stands first so that the descriptor is released even after a failed write.
    ok = (::close(fd) == 0) && ok;
    // The rename swaps the target in one step: a reader finds the old contents or the new, never a
    // part.
    if (ok && ::rename(tmp.c_str(), path.c_str()) == 0)
        return true;
    ::unlink(tmp.c_str());
    return false;
}

bool copy_file(std::string_view from, std::string_view to_in)
{
    InputFile in(from);
    if (!in.is_open())
        return false;
    std::string to = resolve_path(to_in);
    std::string tmp = temp_path_for(to);
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return false;
    uint8_t buf[65536];
    bool ok = true;
    for (size_t n; ok && (n = in.read(buf, sizeof buf)) > 0;)
        ok = write_all(fd, buf, n);
    // read returns 0 for an error as well as at the end, so only the position tells a full copy. A
    // source whose length changed since opening fails here too.
    ok = ok && in.tell() == in.size();
    ok = (::close(fd) == 0) && ok;
    if (ok && ::rename(tmp.c_str(), to.c_str()) == 0)
        return true;
    ::unlink(tmp.c_str());
    return false;
}

// next hands over one run at a time: an empty span ends the file, nullopt reports a failed source.
// A span is used up before next is called again. Unlike write_file_atomic, the old file is gone
// before the first run, and any failure leaves no file at all.
NewFileEnd write_new_file(std::string_view path_in,
                          const std::function<std::optional<std::span<const uint8_t>>()>& next)
{
    std::string path = resolve_path(path_in);
    ::unlink(path.c_str());
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return NewFileEnd::cannot_write;
    NewFileEnd end = NewFileEnd::written;
    for (;;) {
        std::optional<std::span<const uint8_t>> run = next();
        if (!run) {
            end = NewFileEnd::source_failed;
            break;
        }
        if (run->empty())
            break;
        if (!write_all(fd, run->data(), run->size())) {
            end = NewFileEnd::cannot_write;
            break;
        }
    }
    if (::close(fd) != 0 && end == NewFileEnd::written)
        end = NewFileEnd::cannot_write;
    if (end != NewFileEnd::written)
        ::unlink(path.c_str());
    return end;
}

std::optional<uint64_t> free_bytes(std::string_view dir)
{
    struct statvfs fs;
    if (::statvfs(dir.empty() ? "." : resolve_path(dir).c_str(), &fs) != 0)
        return std::nullopt;
    uint64_t blocks = fs.f_bavail;
    // f_bavail counts in units of f_frsize; f_bsize stands in where that is 0.
    uint64_t block_size = fs.f_frsize != 0 ? fs.f_frsize : fs.f_bsize;
    // A product too large for 64 bits becomes UINT64_MAX instead of wrapping to a small number.
    return block_size != 0 && blocks > UINT64_MAX / block_size ? UINT64_MAX : blocks * block_size;
}

bool append_record(std::string_view path, const uint8_t* bytes, size_t n)
{
    int fd = ::open(resolve_path(path).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    // One write call carries the whole record, so that O_APPEND places it as one piece. It is
    // repeated only when a signal came before any byte was written.
    ssize_t w;
    do
        w = ::write(fd, bytes, n);
    while (w < 0 && errno == EINTR);
    bool ok = w == ssize_t(n);
    if (w > 0 && !ok) {
        // A torn record: cut it off again, unless another writer has appended since.
        off_t end = ::lseek(fd, 0, SEEK_CUR);
        struct stat st;
        // If 40 of 100 bytes went in at 1000, end is 1040; a file size of 1040 means nobody
        // followed, and the file is cut back to 1000. A larger size leaves it alone.
        if (end >= w && ::fstat(fd, &st) == 0 && st.st_size == end)
            (void)::ftruncate(fd, end - w);
    }
    return (::close(fd) == 0) && ok;
}

std::vector<std::string> directory_names(std::string_view dir)
{
    std::vector<std::string> names;
    std::string path = dir.empty() ? std::string(".") : resolve_path(dir);
    DIR* d = ::opendir(path.c_str());
    // An unreadable directory looks the same as an empty one.
    if (d == nullptr)
        return names;
    while (const dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(d);
    return names;
}

bool remove_tree(std::string_view path_in)
{
    std::string path = resolve_path(path_in);
    std::error_code ec;
    std::filesystem::remove_all(path, ec);   // a symbolic link is removed itself, never followed
    struct stat st;
    // Success means that nothing is left at the path, so a path that never existed also gives
    // true.
    return ::lstat(path.c_str(), &st) != 0;
}

// ---------------------------------------------------------------- work files

// Each directory in which this call has work files holds .kestrova-work-PID, one name a line.
static constexpr std::string_view WORK_RECORD = ".kestrova-work-";
static constexpr size_t WORK_RECORD_MAX = 65536;

namespace {

struct WorkRecord {
    std::string dir;   // as resolve_path gives it, ending in "/" (empty: the current directory)
    std::vector<std::string> names;
};

std::vector<WorkRecord>& work_records()
{
    static std::vector<WorkRecord> records;
    return records;
}

// Splits "/w/a.txt" into directory "/w/" and name "a.txt", adding a record for a new directory.
// The reference holds only until the next record is added, which may move the list.
WorkRecord& work_record_of(std::string_view path, std::string& name)
{
    std::string resolved = resolve_path(path);
    size_t slash = resolved.rfind('/');
    std::string dir = slash == std::string::npos ? std::string() : resolved.substr(0, slash + 1);
    name = slash == std::string::npos ? resolved : resolved.substr(slash + 1);
    std::vector<WorkRecord>& records = work_records();
    for (WorkRecord& r : records)
        if (r.dir == dir)
            return r;
    return records.emplace_back(WorkRecord{dir, {}});
}

// Rewrites the whole record, or removes it once no name is left. Its own temporary file,
// ".kestrova-work-412.kestrova-412.tmp", is no record to writer_after but does give 412 to
// temp_file_writer, so an abandoned one is cleared as well.
void write_work_record(const WorkRecord& r)
{
    std::string path = r.dir + std::string(WORK_RECORD) + std::to_string(::getpid());
    if (r.names.empty()) {
        ::unlink(path.c_str());
        return;
    }
    std::string text;
    for (const std::string& n : r.names)
        text += n + '\n';
    write_file_atomic(path, std::vector<uint8_t>(text.begin(), text.end()), Durability::Renamed);
}

bool same_name_without_case(const std::string& a, const std::string& b)
{
    // The sizes are compared first because std::equal reads as many characters of b as a has.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::tolower(x) == std::tolower(y); });
}

// The process number in a name of the form PREFIX + digits, or 0.
long writer_after(const std::string& name, std::string_view prefix)
{
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
        return 0;
    std::string digits = name.substr(prefix.size());
    if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    return std::strtol(digits.c_str(), nullptr, 10);
}

// Whether another program with this number still runs: this program is writing nothing yet.
bool other_writer_runs(long writer)
{
    // Signal 0 sends nothing and only tests for the process; EPERM means it exists under another
    // user. A leftover with this program's own number comes from an earlier use of that number.
    return writer != long(::getpid()) && (::kill(pid_t(writer), 0) == 0 || errno == EPERM);
}

// What a record names in base, then the record. Only plain names of the directory are
// removed; a symbolic link is removed itself, never followed.
void remove_recorded(const std::string& base, const std::string& record)
{
    // An unreadable record counts as empty: none of its files are removed, but the record still
    // is.
    std::optional<std::vector<uint8_t>> text = read_file_prefix(base + record, WORK_RECORD_MAX);
    std::string names = text ? std::string(text->begin(), text->end()) : std::string();
    size_t start = 0;
    while (start < names.size()) {
        size_t end = names.find('\n', start);
        if (end == std::string::npos)
            end = names.size();
        std::string name = names.substr(start, end - start);
        start = end + 1;
        if (!name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos)
            ::unlink(resolve_path(base + name).c_str());
    }
    ::unlink((base + record).c_str());
}

}  // namespace

void note_work_file(std::string_view path)
{
    std::string name;
    WorkRecord& r = work_record_of(path, name);
    // A file noted twice is listed twice, and each forget_work_file takes out one entry.
    r.names.push_back(name);
    write_work_record(r);
}

// Only the record changes; the file itself stays. A name that isn't listed leaves the disk
// untouched.
void forget_work_file(std::string_view path)
{
    std::string name;
    WorkRecord& r = work_record_of(path, name);
    auto it = std::find_if(r.names.begin(), r.names.end(),
                           [&](const std::string& n) { return same_name_without_case(n, name); });
    if (it == r.names.end())
        return;
    r.names.erase(it);
    write_work_record(r);
}

void remove_abandoned_temp_files(std::string_view dir)
{
    std::string base = resolve_path(dir);
    // An empty base stays empty, so that the names remain relative to the current directory and
    // don't land in the root.
    if (!base.empty() && base.back() != '/')
        base += '/';
    for (const std::string& name : directory_names(dir)) {
        // 0 means that the name is no record, and must not reach kill, where it stands for the
        // caller's own process group.
        if (long writer = writer_after(name, WORK_RECORD); writer > 0) {
            if (!other_writer_runs(writer))
                remove_recorded(base, name);
            continue;
        }
        long writer = temp_file_writer(name);
        if (writer > 0 && !other_writer_runs(writer))
            ::unlink((base + name).c_str());
    }
}

bool same_open_file(int a, int b)
{
    struct stat sa, sb;
    // Device and inode together identify a file, even when it was opened twice by different names.
    // A closed descriptor gives false.
    return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace kestrova::platform
