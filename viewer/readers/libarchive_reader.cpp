// Archives through libarchive: libarchive walks the entries and unpacks the data; the
// format's row says which of its readers to turn on and what its own look at each header
// adds.

#include "viewer/readers/libarchive_reader.h"

#include "viewer/readers/stream_decoder.h"

#include <locale.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace kestrova {
namespace {

// ---------------------------------------------------------------- the file behind libarchive

// libarchive reads the archive through these, at a position of its own.
struct FileSource {
    FileSource(platform::InputFile& f, const LibarchiveFormat& format, const StopAsked& stop)
        : file(f), file_size(f.size()), stop_asked(stop)
    {
        head_len = file.seek_to(0) ? file.read(head_bytes, sizeof head_bytes) : 0;
        if (format.decodes_streams) {
            file.seek_to(0);
            decoder = make_stream_decoder(stream_kind(head()), file);
        }
    }
    std::span<const uint8_t> head() const { return {head_bytes, head_len}; }

    static constexpr size_t HEAD_BYTES = 16;
    platform::InputFile& file;
    int64_t file_size;
    int64_t at = 0;
    const StopAsked& stop_asked;
    bool stopped = false;
    std::unique_ptr<StreamDecoder> decoder;   // the stream is decoded here: read in turn, never sought
    uint8_t head_bytes[HEAD_BYTES];
    size_t head_len = 0;
    uint8_t buffer[1 << 16];
};

la_ssize_t source_read(struct archive*, void* data, const void** buffer)
{
    auto* source = static_cast<FileSource*>(data);
    if (source->stop_asked()) {
        source->stopped = true;
        return ARCHIVE_FATAL;
    }
    *buffer = source->buffer;
    if (source->decoder)
        return la_ssize_t(source->decoder->read(source->buffer, sizeof source->buffer));
    source->file.seek_to(source->at);
    size_t got = source->file.read(source->buffer, sizeof source->buffer);
    source->at += int64_t(got);
    return la_ssize_t(got);
}

la_int64_t source_skip(struct archive*, void* data, la_int64_t request)
{
    auto* source = static_cast<FileSource*>(data);
    la_int64_t step = std::clamp<la_int64_t>(request, 0, std::max<int64_t>(0, source->file_size - source->at));
    source->at += step;
    return step;
}

la_int64_t source_seek(struct archive*, void* data, la_int64_t offset, int whence)
{
    auto* source = static_cast<FileSource*>(data);
    la_int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? source->at : source->file_size;
    if ((offset > 0 && base > INT64_MAX - offset) || base + offset < 0)
        return ARCHIVE_FATAL;
    source->at = base + offset;
    return source->at;
}

struct ArchiveFree {
    decltype(&::archive_read_free) read_free;
    void operator()(struct archive* a) const { read_free(a); }
};
using Archive = std::unique_ptr<struct archive, ArchiveFree>;

// A reading of source with only the format enabled; nullptr when libarchive will not open it.
Archive open_archive(const LibarchiveCalls& la, FileSource& source, const LibarchiveFormat& format)
{
    Archive a(la.archive_read_new(), ArchiveFree{la.archive_read_free});
    if (!a)
        return a;
    struct archive* r = a.get();
    format.enable(la, r);
    la.archive_read_set_callback_data(r, &source);
    la.archive_read_set_read_callback(r, source_read);
    if (!source.decoder) {
        la.archive_read_set_skip_callback(r, source_skip);
        la.archive_read_set_seek_callback(r, source_seek);
    }
    if (la.archive_read_open1(r) != ARCHIVE_OK)
        a.reset();
    return a;
}

// ---------------------------------------------------------------- entries as members

// libarchive turns the names it reads into the characters of the thread's locale, and in
// the C locale it gives up on any name beyond ASCII (a 7-Zip or pax tar member named
// "café.txt" came out with no name at all, and was left out of the catalogue). Its readings
// run in C.UTF-8, which every glibc has: every name comes out in UTF-8, as the format keeps
// it or, for a plain tar name, as its bytes are.
class Utf8Names {
public:
    Utf8Names()
    {
        static const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
        if (utf8 != locale_t(0))
            previous_ = ::uselocale(utf8);
    }
    ~Utf8Names()
    {
        if (previous_ != locale_t(0))
            ::uselocale(previous_);
    }
    Utf8Names(const Utf8Names&) = delete;
    Utf8Names& operator=(const Utf8Names&) = delete;

private:
    locale_t previous_ = locale_t(0);
};

// The entry's path as the archive holds it: bytes for tar, UTF-8 where the format keeps
// Unicode.
const char* entry_name(const LibarchiveCalls& la, struct archive_entry* entry)
{
    const char* name = la.archive_entry_pathname(entry);
    return name != nullptr ? name : la.archive_entry_pathname_utf8(entry);
}

// Fill m from the entry that libarchive has just read; false when the entry is no member.
bool member_of(const LibarchiveCalls& la, struct archive_entry* entry, FileSource& source,
               const LibarchiveFormat& format, Member& m)
{
    const char* name = entry_name(la, entry);
    if (la.archive_entry_filetype(entry) != AE_IFREG || la.archive_entry_hardlink(entry) != nullptr || name == nullptr)
        return false;
    set_member_names(m, {reinterpret_cast<const uint8_t*>(name), std::strlen(name)}, NameCase::lower, NameCase::lower,
                     NameBytes::utf8);
    m.size = la.archive_entry_size_is_set(entry) ? la.archive_entry_size(entry) : 0;
    m.packed_size = m.size;
    if (la.archive_entry_mtime_is_set(entry))
        seconds_to_dos(int64_t(la.archive_entry_mtime(entry)), m.date, m.time);
    m.method = format.method(source.head());
    m.encrypted = la.archive_entry_is_encrypted(entry) != 0;
    return true;
}

// Whether a reading that failed before its first entry failed on encrypted headers.
bool headers_encrypted(const LibarchiveCalls& la, struct archive* a)
{
    return a != nullptr && la.archive_read_has_encrypted_entries(a) > 0;
}

// ---------------------------------------------------------------- extraction

constexpr size_t COPY_BUFFER = 1 << 16;

ExtractResult unpack_entry(const LibarchiveCalls& la, struct archive* a, std::string_view work_path, int64_t declared,
                           uint64_t free_bytes_limit, const StopAsked& stop_asked)
{
    std::vector<uint8_t> buffer(COPY_BUFFER);
    uint64_t written = 0;
    ExtractResult failure = ExtractResult::damaged;
    auto next = [&]() -> std::optional<std::span<const uint8_t>> {
        if (stop_asked()) {
            failure = ExtractResult::stopped;
            return std::nullopt;
        }
        la_ssize_t n = la.archive_read_data(a, buffer.data(), buffer.size());
        if (n < 0)
            return std::nullopt;
        if (n == 0) {
            if (declared >= 0 && written != uint64_t(declared))
                return std::nullopt;
            return std::span<const uint8_t>();
        }
        written += uint64_t(n);
        if (declared >= 0 && written > uint64_t(declared))
            return std::nullopt;
        if (written > free_bytes_limit) {
            failure = ExtractResult::too_large;
            return std::nullopt;
        }
        return std::span<const uint8_t>(buffer.data(), size_t(n));
    };
    switch (platform::write_new_file(work_path, next)) {
    case platform::NewFileEnd::written:
        return ExtractResult::ok;
    case platform::NewFileEnd::source_failed:
        return failure;
    case platform::NewFileEnd::cannot_write:
        break;
    }
    return ExtractResult::cannot_write;
}

ExtractResult find_and_unpack(const LibarchiveCalls& la, FileSource& source, const LibarchiveFormat& format,
                              int number, std::string_view stored_name, std::string_view work_path,
                              uint64_t free_bytes_limit, const StopAsked& stop_asked)
{
    Archive a = open_archive(la, source, format);
    if (!a)
        return ExtractResult::cannot_open;
    bool first = true;
    int members = 0;
    for (;;) {
        struct archive_entry* entry = nullptr;
        int r = la.archive_read_next_header(a.get(), &entry);
        if (r == ARCHIVE_EOF)
            return ExtractResult::not_found;
        if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
            if (first)
                return headers_encrypted(la, a.get()) ? ExtractResult::encrypted
                                                                     : ExtractResult::cannot_open;
            return ExtractResult::damaged;
        }
        first = false;
        Member m;
        if (!member_of(la, entry, source, format, m))
            continue;
        ++members;
        if (number > 0 && members < number)
            continue;
        if (m.stored_name != stored_name) {
            if (number > 0)
                return ExtractResult::not_found;   // the archive is not the one listed
            continue;
        }
        if (m.encrypted)
            return ExtractResult::encrypted;
        if (m.continued)
            return ExtractResult::continued;
        int64_t declared = la.archive_entry_size_is_set(entry) ? la.archive_entry_size(entry) : -1;
        if (declared >= 0 && uint64_t(declared) > free_bytes_limit)
            return ExtractResult::too_large;
        return unpack_entry(la, a.get(), work_path, declared, free_bytes_limit, stop_asked);
    }
}

}  // namespace

ReadEnd read_libarchive_catalogue(platform::InputFile& file, const LibarchiveFormat& format, MemberSink& sink)
{
    const LibarchiveCalls* calls = libarchive_calls();
    if (calls == nullptr)
        return ReadEnd::no_reader;
    const LibarchiveCalls& la = *calls;
    Utf8Names names;
    const StopAsked stop = [&sink] { return !sink.keep_reading(); };
    FileSource source(file, format, stop);
    Archive a = open_archive(la, source, format);
    if (source.stopped)
        return ReadEnd::stopped;
    if (!a)
        return ReadEnd::invalid;
    ReadEnd end = ReadEnd::complete;
    bool first = true;
    for (;;) {
        struct archive_entry* entry = nullptr;
        int r = la.archive_read_next_header(a.get(), &entry);
        if (r == ARCHIVE_EOF)
            break;
        if (source.stopped) {   // a block refused to the library fails what it was doing
            end = ReadEnd::stopped;
            break;
        }
        if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
            end = first && headers_encrypted(la, a.get()) ? ReadEnd::encrypted : ReadEnd::invalid;
            break;
        }
        first = false;
        Member m;
        if (!member_of(la, entry, source, format, m))
            continue;
        if (!sink.take(std::move(m))) {
            end = ReadEnd::stopped;
            break;
        }
    }
    return end;
}

ExtractResult extract_libarchive_member(std::string_view archive_path, const LibarchiveFormat& format, int number,
                                        std::string_view stored_name, std::string_view work_path,
                                        uint64_t free_bytes_limit, const StopAsked& stop_asked)
{
    const LibarchiveCalls* calls = libarchive_calls();
    platform::InputFile file(archive_path);
    if (calls == nullptr || !file.is_open())
        return ExtractResult::cannot_open;
    Utf8Names names;
    FileSource source(file, format, stop_asked);
    ExtractResult result =
        find_and_unpack(*calls, source, format, number, stored_name, work_path, free_bytes_limit, stop_asked);
    // A block refused to the library fails what it was doing: that failure is the stop.
    return source.stopped && result != ExtractResult::ok ? ExtractResult::stopped : result;
}

}  // namespace kestrova
