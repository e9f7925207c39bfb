// The look-inside features, each of which the sysop can turn off for a board that wants
// the door exactly as it was: KESTROVA_WITHOUT lists the ones turned off, by name
// (description, art, nested), with commas or blanks between them, in any letter case.
// A word that names no feature is ignored.
#pragma once

namespace kestrova {

enum class Feature { description, art, nested };

constexpr const char* WITHOUT_VARIABLE = "KESTROVA_WITHOUT";

// False when KESTROVA_WITHOUT names the feature.
bool feature_on(Feature feature);

// Whether a list in the form of KESTROVA_WITHOUT names the feature; nullptr names none.
bool feature_listed(const char* list, Feature feature);

}  // namespace kestrova
