/*
 * Looks a feature's name up in a word list, by default the environment variable's, read anew at
 * each call.
 */
#include "kit/features.h"

#include "records/letter_case.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace kestrova {

namespace {

// Indexed by Feature, so the order must match the enum; lower case, as the words are lowered
// before comparing.
constexpr const char* FEATURE_NAMES[] = {"description", "art", "nested"};
constexpr const char* SEPARATORS = ", \t";

}  // namespace

bool feature_listed(const char* list, Feature feature)
{
    if (list == nullptr)
        return false;
    const char* name = FEATURE_NAMES[int(feature)];
    for (const char* p = list; *p != '\0';) {
        p += std::strspn(p, SEPARATORS);
        size_t len = std::strcspn(p, SEPARATORS);
        // Whole words only: in " Art,nested" the blank is skipped, len is 3 and "art" matches.
        if (len > 0 && to_lower_ascii(std::string(p, len)) == name)
            return true;
        p += len;
    }
    return false;
}

bool feature_on(Feature feature) { return !feature_listed(std::getenv(WITHOUT_VARIABLE), feature); }

}  // namespace kestrova
