#include "viewer/readers/member.h"

#include "records/names.h"

namespace kestrova {

namespace {

std::string lettered(std::string text, NameCase face)
{
    return face == NameCase::capitalised ? name_capitalize(std::move(text)) : to_lower_ascii(std::move(text));
}

}  // namespace

void set_member_names(Member& member, std::span<const uint8_t> field, NameCase shown, NameCase listed)
{
    size_t n = 0;
    while (n < field.size() && n < MEMBER_NAME_MAX && field[n] != 0)
        ++n;
    member.stored_name.assign(reinterpret_cast<const char*>(field.data()), n);
    std::string safe = member.stored_name;
    for (char& c : safe)
        if (uint8_t(c) < 32 || uint8_t(c) == 127)
            c = '?';
    member.shown_name = lettered(safe, shown);
    member.listed_name = lettered(std::move(safe), listed);
}

}  // namespace kestrova
