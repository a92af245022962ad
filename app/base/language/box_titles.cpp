/*
 * Maps a known box title, given in English or German, to the same title in the language the code
 * selects.
 */
#include "app/base/language/box_titles.h"

namespace app {

namespace {

struct BoxTitle {
    const char* English;
    const char* German;
};

constexpr BoxTitle kBoxTitles[] = {
    {"Information", "Information"},
    {"Warning", "Warnung"},
    {"Error", "Fehler"},
    {"Confirm", "Best\xE4tigen"},
};

}  // namespace

std::optional<std::string> BoxTitleInLanguage(const std::optional<std::string>& title,
                                              std::int32_t language_code) {
    // No title passes through unchanged.
    if (!title) return title;
    const bool german = language_code == 1;
    // Either language's text matches, so "Warnung" with code 2 gives "Warning", and "Warning" with
    // code 1 gives "Warnung".
    for (const BoxTitle& known : kBoxTitles)
        if (*title == known.English || *title == known.German)
            return std::string(german ? known.German : known.English);
    return title;
}

}  // namespace app
