/*
 * Turns script text into a list of Step values. ParseScript cuts the text at ';' and line breaks,
 * drops everything from '#' to the next separator, and hands each piece to a lambda that splits
 * off the first word and checks its argument. Count reads numbers and Unescape reads the bytes of
 * a raw step. A step that cannot be read stops parsing with std::invalid_argument quoting the
 * trimmed step.
 */
#include "tools/instrument_sim/script.h"

#include <cctype>
#include <stdexcept>

namespace instrument_sim {

namespace {

// The cast to unsigned char keeps bytes above 127 from reaching std::isspace as negative values.
std::string Trim(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    return std::string(text.substr(begin, end - begin));
}

// Accepts only 1 to 12 decimal digits, so signs and empty arguments are refused, and std::stoull
// never sees more than 999999999999 and cannot overflow.
std::uint64_t Count(const std::string& word, const std::string& argument, const std::string& step) {
    if (argument.empty() || argument.find_first_not_of("0123456789") != std::string::npos ||
        argument.size() > 12) {
        throw std::invalid_argument("'" + step + "': " + word + " needs a whole number");
    }
    return std::stoull(argument);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string Unescape(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A lone backslash at the very end is kept as a plain byte.
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        char next = text[++i];
        switch (next) {
            case 'r':
                out += '\r';
                break;
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'x':
                // Needs two hex digits after the x: \x1b gives 1*16+11 = 27, while \x1 keeps the
                // backslash and x and goes on with the 1.
                if (i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 &&
                    HexDigit(text[i + 2]) >= 0) {
                    out += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
                    i += 2;
                } else {
                    out += "\\x";
                }
                break;
            default:
                out += next;
                break;
        }
    }
    return out;
}

std::vector<Step> ParseScript(std::string_view text) {
    std::vector<Step> steps;
    std::string item;
    auto flush = [&] {
        std::string step = Trim(item);
        item.clear();
        if (step.empty()) return;
        // The word ends at the first space or tab; the trimmed rest is the argument, empty when
        // there is none.
        std::size_t blank = step.find_first_of(" \t");
        std::string word = step.substr(0, blank);
        std::string argument = blank == std::string::npos ? "" : Trim(step.substr(blank));
        using K = Step::Kind;
        if (word == "send" || word == "garble" || word == "letters" || word == "junk") {
            K kind = word == "send"      ? K::Send
                     : word == "garble"  ? K::Garble
                     : word == "letters" ? K::Letters
                                         : K::Junk;
            steps.push_back({kind, Count(word, argument, step)});
        } else if (word == "silence") {
            if (argument.empty()) {
                steps.push_back({K::Silence, 0, true});
            } else {
                steps.push_back({K::Silence, Count(word, argument, step)});
            }
        } else if (word == "noend" || word == "rubbish") {
            steps.push_back({word == "noend" ? K::NoEnd : K::Rubbish, Count(word, argument, step)});
        } else if (word == "delay") {
            steps.push_back({K::Delay, Count(word, argument, step)});
        } else if (word == "interval") {
            steps.push_back({K::Interval, Count(word, argument, step)});
        } else if (word == "curve" && !argument.empty()) {
            steps.push_back({K::Curve, 0, false, argument});
        } else if (word == "raw" && !argument.empty()) {
            // The argument is trimmed before unescaping, so leading or trailing spaces, line
            // breaks and ';' can only be written as escapes.
            steps.push_back({K::Raw, 0, false, Unescape(argument)});
        } else if (word == "unplug" && argument.empty()) {
            steps.push_back({K::Unplug});
        } else if (word == "quit" && argument.empty()) {
            steps.push_back({K::Quit});
        } else {
            throw std::invalid_argument("unknown step '" + step + "'");
        }
    };
    // A '#' drops bytes up to the next line break or ';', so a ';' inside a comment still ends it
    // and starts a new step.
    bool comment = false;
    for (char c : text) {
        if (c == '\n' || c == ';') {
            comment = false;
            flush();
        } else if (c == '#') {
            comment = true;
        } else if (!comment) {
            item += c;
        }
    }
    // The last step needs no separator after it.
    flush();
    return steps;
}

}  // namespace instrument_sim
