#include "platform/files.h"

#include <algorithm>
#include <cstring>

#include "platform/paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace kestrova::platform {

InputFile::InputFile(std::string_view path)
{
    fd_ = ::open(resolve_path(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ >= 0) {
        struct stat st;
        if (::fstat(fd_, &st) != 0 || S_ISDIR(st.st_mode)) {
            ::close(fd_);
            fd_ = -1;
        }
    }
}

InputFile::~InputFile() { close(); }

InputFile::InputFile(InputFile&& other) noexcept
    : fd_(other.fd_), pos_(other.pos_), block_(std::move(other.block_)), block_at_(other.block_at_),
      block_len_(other.block_len_)
{
    other.fd_ = -1;
    other.block_len_ = 0;
}

InputFile& InputFile::operator=(InputFile&& other) noexcept
{
    if (this != &other) {
        close();
        fd_ = other.fd_;
        pos_ = other.pos_;
        block_ = std::move(other.block_);
        block_at_ = other.block_at_;
        block_len_ = other.block_len_;
        other.fd_ = -1;
        other.block_len_ = 0;
    }
    return *this;
}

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
        if (r <= 0)
            break;
        got += size_t(r);
    }
    return got;
}

}  // namespace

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
        block_.resize(BLOCK);
        block_at_ = at;
        block_len_ = pread_all(fd_, block_.data(), BLOCK, at);
        if (block_len_ == 0)
            break;
    }
    pos_ += int64_t(got);
    return got;
}

int InputFile::read_byte()
{
    uint8_t b;
    return read(&b, 1) == 1 ? b : -1;
}

bool InputFile::seek_to(int64_t offset)
{
    if (offset < 0)
        return false;
    pos_ = offset;
    return true;
}

bool InputFile::skip(int64_t distance) { return seek_to(pos_ + distance); }

int64_t InputFile::size() const
{
    struct stat st;
    if (fd_ < 0 || ::fstat(fd_, &st) != 0)
        return 0;
    return int64_t(st.st_size);
}

std::optional<std::vector<uint8_t>> read_file_prefix(std::string_view path, size_t max_bytes)
{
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
        if (w <= 0)
            return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}

bool write_file_atomic(std::string_view path_in, const std::vector<uint8_t>& bytes, Durability durability)
{
    std::string path = resolve_path(path_in);
    std::string tmp = path + ".tmp" + std::to_string(::getpid());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool ok = write_all(fd, bytes.data(), bytes.size()) && (durability == Durability::Renamed || ::fsync(fd) == 0);
    ok = (::close(fd) == 0) && ok;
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
    std::string tmp = to + ".tmp" + std::to_string(::getpid());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    uint8_t buf[65536];
    bool ok = true;
    for (size_t n; ok && (n = in.read(buf, sizeof buf)) > 0;)
        ok = write_all(fd, buf, n);
    ok = ok && in.tell() == in.size();
    ok = (::close(fd) == 0) && ok;
    if (ok && ::rename(tmp.c_str(), to.c_str()) == 0)
        return true;
    ::unlink(tmp.c_str());
    return false;
}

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
    uint64_t block_size = fs.f_frsize != 0 ? fs.f_frsize : fs.f_bsize;
    return block_size != 0 && blocks > UINT64_MAX / block_size ? UINT64_MAX : blocks * block_size;
}

bool append_record(std::string_view path, const uint8_t* bytes, size_t n)
{
    int fd = ::open(resolve_path(path).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    ssize_t w;
    do
        w = ::write(fd, bytes, n);
    while (w < 0 && errno == EINTR);
    bool ok = w == ssize_t(n);
    return (::close(fd) == 0) && ok;
}

}  // namespace kestrova::platform
