/*
 * Looks up the row of a kind's format and hands the work to the functions that row points to. To
 * list an archive, archive_signature comes first and leaves the file where the reader begins;
 * read_catalogue then goes on from that position in the same open file. Extraction takes a path
 * instead, so it needs neither call.
 */
#include "viewer/readers/archive_reading.h"

#include "viewer/readers/readers.h"

#include <vector>

namespace kestrova {

namespace {

// Every format's reader. A new one is its file and its line here.
constexpr const ArchiveReader* READERS[] = {
    &ARC_READER, &ZIP_READER, &ZOO_READER, &LZH_READER, &LHARC_SFX_READER,
    &ARJ_READER, &RAR_READER, &SEVEN_ZIP_READER, &TAR_READER,
};

// At most n bytes from the start of the file.
std::vector<uint8_t> head_of(platform::InputFile& file, size_t n)
{
    std::vector<uint8_t> head(n);
    // Cut to what was read: a 10-byte file asked for 16 gives 10 bytes, and a failed seek gives
    // none, so a test must check the length before indexing.
    head.resize(file.seek_to(0) ? file.read(head.data(), n) : 0);
    return head;
}

}  // namespace

const ArchiveReader* archive_reader(ArchiveFormat format)
{
    for (const ArchiveReader* reader : READERS)
        if (reader->format == format)
            return reader;
    return nullptr;
}

bool archive_signature(platform::InputFile& file, const ArchiveKind& kind, ArchiveStart& start)
{
    const ArchiveReader* reader = archive_reader(kind.format);
    if (reader == nullptr)
        return false;
    // Clears what an earlier test left, so a format without a test begins at 0.
    start = ArchiveStart{};
    if (reader->signature != nullptr && !reader->signature(head_of(file, reader->head_bytes), kind.code, start))
        return false;
    return file.seek_to(start.data_at);
}

ReadEnd read_catalogue(platform::InputFile& file, const ArchiveKind& kind, MemberSink& sink)
{
    const ArchiveReader* reader = archive_reader(kind.format);
    // A kind of no format ends complete with no members, just like an empty archive; only
    // archive_signature tells them apart.
    return reader != nullptr ? reader->read(file, sink) : ReadEnd::complete;
}

std::string reading_problem(const ArchiveKind& kind)
{
    const ArchiveReader* reader = archive_reader(kind.format);
    return reader != nullptr && reader->problem != nullptr ? reader->problem() : std::string();
}

ExtractResult extract_in_process(const ArchiveKind& kind, std::string_view archive, int number,
                                 std::string_view stored_name, std::string_view work_path, uint64_t free_bytes_limit,
                                 const StopAsked& stop_asked)
{
    const ArchiveReader* reader = archive_reader(kind.format);
    if (reader == nullptr || reader->extract == nullptr)
        return ExtractResult::cannot_open;
    return reader->extract(archive, number, stored_name, work_path, free_bytes_limit, stop_asked);
}

}  // namespace kestrova
