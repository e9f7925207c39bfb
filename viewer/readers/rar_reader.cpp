// RAR 4 and RAR 5: the catalogue read by our own walk of the headers (rar_headers.h);
// libarchive, loaded only then, unpacks a member.

#include "viewer/readers/libarchive_reader.h"
#include "viewer/readers/rar_headers.h"
#include "viewer/readers/readers.h"

namespace kestrova {
namespace {

bool rar_signature(std::span<const uint8_t> head, int8_t, ArchiveStart&)
{
    return rar_version(head) != RarVersion::none;
}

void enable_rar(const LibarchiveCalls& la, struct archive* a)
{
    la.archive_read_support_format_rar(a);
    la.archive_read_support_format_rar5(a);
}

const char* unknown_method(std::span<const uint8_t>) { return "Unknown"; }

constexpr LibarchiveFormat RAR{enable_rar, unknown_method};

// The member of that number (or the first of that name) as the catalogue has it.
class FindingSink : public MemberSink {
public:
    FindingSink(int number, std::string_view name) : number_(number), name_(name) {}
    bool take(Member m) override
    {
        ++count_;
        if ((number_ > 0 && count_ == number_) || (number_ == 0 && m.stored_name == name_)) {
            found_ = std::move(m);
            return false;
        }
        return true;
    }
    const std::optional<Member>& found() const { return found_; }

private:
    int number_;
    std::string_view name_;
    int count_ = 0;
    std::optional<Member> found_;
};

// What the headers say decides first: a member whose data is encrypted or goes on in another
// volume is refused without loading libarchive, which reads neither.
ExtractResult extract_rar(std::string_view archive_path, int number, std::string_view stored_name,
                          std::string_view work_path, uint64_t free_bytes_limit, const StopAsked& stop_asked)
{
    platform::InputFile file(archive_path);
    if (!file.is_open())
        return ExtractResult::cannot_open;
    FindingSink sink(number, stored_name);
    ReadEnd end = read_rar_members(file, sink);
    const std::optional<Member>& m = sink.found();
    if (!m) {
        if (end == ReadEnd::encrypted)
            return ExtractResult::encrypted;
        return end == ReadEnd::invalid ? ExtractResult::cannot_open : ExtractResult::not_found;
    }
    if (m->stored_name != stored_name)
        return ExtractResult::not_found;   // the archive is not the one listed
    if (m->encrypted)
        return ExtractResult::encrypted;
    if (m->continued)
        return ExtractResult::continued;
    file.close();
    return extract_libarchive_member(archive_path, RAR, number, stored_name, work_path, free_bytes_limit, stop_asked);
}

}  // namespace

const ArchiveReader RAR_READER{ArchiveFormat::rar, RAR_SIGNATURE_BYTES, rar_signature, read_rar_members, extract_rar};

}  // namespace kestrova
