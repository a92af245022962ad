/*
 * Builds the table of instrument profiles once, finds a profile by device code, and turns a line
 * template into the bytes an instrument sends. Render walks the template, copies plain text, and
 * formats each brace field with printf under C number conventions. It also records where the first
 * value field lies. Spoil and Junk then alter a Rendered line using that position. Profiles keeps
 * its table in a function-local static, so the pointers FindProfile returns stay valid until the
 * program ends.
 */
#include "tools/instrument_sim/profiles.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "platform/rtl/c_numbers.h"

namespace instrument_sim {

namespace {

// The torque head's units per degree.
constexpr double kHeadUnitsPerDegree = 11002.0 / 360.0;

// A streaming profile has no requests, and its acks default to none.
Profile Stream(std::uint32_t code, std::string line) {
    return {code, Form::Stream, {}, std::move(line)};
}

Profile Reply(std::uint32_t code, std::vector<std::string> requests, std::string line) {
    return {code, Form::Reply, std::move(requests), std::move(line)};
}

// Each code in the list gets its own copy of the same form, requests and line.
void Add(std::vector<Profile>& profiles, std::initializer_list<std::uint32_t> codes, Form form,
         std::vector<std::string> requests, const std::string& line) {
    for (std::uint32_t code : codes) profiles.push_back({code, form, requests, line});
}

// FindProfile takes the first entry of a code, so the order here decides which entry wins if a
// code appears twice.
std::vector<Profile> Make() {
    std::vector<Profile> p;
    // Always signed, width 8, three decimals: 1.5 renders as "+001.500".
    const std::string plain_cr = "{v:+08.3f}\r";
    const std::string plain_lf = "{v:+08.3f}\n";
    // Instruments that send on their own.
    Add(p, {1, 20}, Form::Stream, {}, ":AAAAAAAA{v:5.1f}X");
    Add(p, {3, 4}, Form::Stream, {}, ":{v:+08.2f}ABCDEF");
    Add(p, {7, 5000}, Form::Stream, {}, "\x02 {v:+08.3f}\x03");
    Add(p, {5,  19, 23, 24, 25, 32, 41,   42,   44,   48,   53,
            54, 56, 62, 63, 65, 67, 1900, 2200, 3200, 5100, 5400},
        Form::Stream, {}, plain_cr);
    Add(p, {78}, Form::Stream, {}, plain_lf);
    // Lines that end in CR and LF suit a trigger on either.
    Add(p, {51, 76, 92, 101}, Form::Stream, {}, "{v:+08.3f}\r\n");
    p.push_back(Stream(68, "{v:+08.3f}\t"));
    p.push_back(Stream(90, "111{v:07.2f}\r"));
    Add(p, {33, 34}, Form::Stream, {},
        "ST 0\rABCDE:X{v:11.6f}TEXT2-XYZ" + std::string(40, '.') + "\r");
    p.push_back(Stream(36, "{v:8.3f},{s:+08.2f}\r"));
    p.push_back(Stream(38, "{v:+08.3f}#{s:+08.2f}\r"));
    p.push_back(Stream(55, "{s:+08.2f},{v:+08.3f}\r"));
    p.push_back(Stream(39, "{v:+06.2f}xa"));
    p.push_back(Stream(40, "{v:+06.2f} {s:07.1f}d"));
    p.push_back(Stream(43, "111111111{s:+06.1f}2222{v:+08.2f}\r\n"));
    p.push_back(Stream(103, "111111111{s:+06.1f}2222{v:+07.2f}0\n"));
    p.push_back(Stream(45, "1111111111111111111{v:+07.2f}\n"));
    Add(p, {46, 47, 4500}, Form::Stream, {}, "ABCDEFGHIJ{v:+07.2f}\n");
    Add(p, {50, 81, 8200}, Form::Stream, {}, "ABCDEFG{v:10.4f}\r");
    p.push_back(Stream(52, "{v:7.2f};{s:07.2f};xxxxxxxx;"));
    p.push_back(Stream(58, "ABC{v:+09.3f}\r"));
    p.push_back(Stream(61, "ID:xxx{v:+06.2f}\n"));
    p.push_back(Stream(71, "ABCDEFGHIJ{v:6.2f}\r"));
    p.push_back(Stream(74, "{v:+08.3f}a{s:+07.1f}d"));
    p.push_back(Stream(82, "1111111{v:11.6f}\n"));
    Add(p, {84, 88}, Form::Stream, {}, "{v:+07.2f} {s:+07.2f}\n");
    Add(p, {3800, 6900}, Form::Stream, {}, "{v:8.3f},{s:+08.2f}\r");
    // The fifth member lists set-up commands and their fixed answers: "sbl? 2\r" is answered with
    // "sbl 2\n".
    p.push_back({4200,
                 Form::Stream,
                 {},
                 "ABCDEFGHI{s:+07.1f}XXXXX{v:+08.2f}\r",
                 {{"sbl? 2\r", "sbl 2\n"}, {"sbl? 0\r", "sbl 0\n"}}});
    p.push_back(Stream(4300, "ABCDEFG{v:+07.2f}XX\r"));
    // {g} gives the sign as a character and {a} the magnitude: -3.5 renders as ">003.50", so the
    // value field starts at 11.
    p.push_back(Stream(4800, "ABCDEFGHIJ{g}{a:06.2f}XXXX\r"));
    p.push_back(Stream(5600, "{v:8.3f}\r"));
    p.push_back(Stream(210000, "{v:+06.1f},{s:+07.2f}\n"));

    // Instruments that answer a request.
    p.push_back(Reply(6, {"M"}, plain_cr));
    // A Reply profile may list several requests, and any one of them asks for a line.
    p.push_back(Reply(8, {"\x02", "\x05"}, plain_lf));
    p.push_back(Reply(9, {"\x02", "\x05"}, plain_cr));
    const std::string das = "01{v:+010.4f}\r";
    p.push_back(Reply(11, {"DAS 1.1\r"}, das));
    p.push_back(Reply(13, {"DAS 1\r"}, das));
    p.push_back(Reply(16, {"DAS 2\r"}, das));
    p.push_back(Reply(17, {"DAS 1.2\r"}, das));
    p.push_back(Reply(27, {"DAS 1.3\r"}, das));
    p.push_back(Reply(80, {"DAS 1.4\r"}, das));
    p.push_back(Reply(18, {"A\r"}, "MUX{v:+09.3f}\r"));
    Add(p, {28, 29, 30}, Form::Reply, {"\r"}, "{v:+07.3f}\r");
    p.push_back(Reply(31, {"1\r"}, "ABC{v:+09.3f}\r"));
    p.push_back(Reply(35, {"DAS\r"}, "K123{v:+09.3f}XYZ{s:+09.3f}"));
    p.push_back({57, Form::Reply, {"M\r"}, "00{v:+09.3f}\r", {{"I\r", "I\r"}}});
    p.push_back(Reply(59, {"val?\r"}, "x\n{v:+08.3f}\r"));
    Add(p, {10, 22, 60, 86}, Form::Reply, {"?"}, plain_cr);
    p.push_back(Reply(66, {"?"}, plain_lf));
    p.push_back(Reply(69, {"m"}, "{v:+08.3f},{s:+08.3f}\r"));
    p.push_back(Reply(6911, {"m"}, "{v:+08.3f}#{s:.1f}\r"));
    p.push_back(Reply(72, {"m"}, "{v:08.3f}\n"));
    p.push_back(Reply(73, {"?\r"}, plain_cr));
    p.push_back(Reply(75, {"M"}, plain_lf));
    p.push_back(Reply(79, {"*00D\r"}, "{v:08.3f}\r"));
    p.push_back(Reply(83, {"n"}, "{v:+08.2f}{s:+014.5f}m"));
    p.push_back(Reply(89, {"R\r"}, "{v:09.4f}\n"));
    p.push_back(Reply(91, {"smgap\r"}, "{v:08.3f}\r"));
    Add(p, {94, 96, 97}, Form::Reply, {"v?\r"}, "{v:8.3f}\n");
    p.push_back(Reply(95, {"v?\r"}, "{v:8.3f}\r"));
    p.push_back(Reply(99, {"n"}, "{v:+06.1f}{s:+08.2f}m"));
    p.push_back(Reply(102, {"?"}, "{v:+08.3f}0\n"));
    p.push_back(Reply(104, {";"}, plain_lf));
    p.push_back(Reply(105, {"k"}, "99{v:07.2f}:"));
    p.push_back(Reply(106, {"?\r"}, plain_lf));
    Add(p, {800, 900, 8000}, Form::Reply, {"\x02"}, plain_lf);
    p.push_back(Reply(1100, {"DAS 1.1\r"}, "K123{v:+09.3f}\r"));
    p.push_back(Reply(1600, {"DAS 2.0\r"}, "K123{v:+09.3f}\r"));
    p.push_back(Reply(1700, {"DAS 1.2\r"}, "K123{v:+09.3f}\r"));
    p.push_back(Reply(2700, {"DAS 1.3\r"}, "K123{v:+09.3f}\r"));
    p.push_back(Reply(1300, {"DAS 1\r"}, "123\r{v:+09.3f}\r"));
    p.push_back(Reply(2100, {"m"}, "{v:07.2f}#{s:06.1f}\r"));
    // {i} scales by 10000 and prints no decimals: 0.0123 becomes "000123".
    p.push_back(Reply(5700, {"M\r"}, "AB{i:06.0f}\r"));
    p.push_back(Reply(7200, {"m\r"}, plain_cr));

    // The torque head profile has no requests, and its line carries the value and the second
    // value.
    p.push_back({21, Form::TorqueHead, {}, "{v:07.2f}#{s:06.1f}\r"});
    return p;
}

}  // namespace

// Built on the first call. Initializing a function-local static is thread-safe in C++11 and later.
const std::vector<Profile>& Profiles() {
    static const std::vector<Profile> profiles = Make();
    return profiles;
}

// A linear scan that returns the first entry with a matching code.
const Profile* FindProfile(std::uint32_t code) {
    for (const Profile& profile : Profiles()) {
        if (profile.code == code) return &profile;
    }
    return nullptr;
}

// Copies every character outside braces. Each {field:format} is replaced by a printf of the chosen
// number, or by '>'/'<' for {g}.
Rendered Render(std::string_view line, double value, double second) {
    Rendered out;
    bool value_seen = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] != '{') {
            out.text += line[i];
            continue;
        }
        // The next '}' closes the field. "{}" and a '{' with no '}' after it are both refused.
        std::size_t close = line.find('}', i);
        if (close == std::string_view::npos || close == i + 1) {
            throw std::invalid_argument("unclosed field in line template");
        }
        // The field name is exactly one character: in "{vv:5f}" the second 'v' stands where ':'
        // must be, and the template is refused.
        const char field = line[i + 1];
        std::string format = "%";
        // A field with no colon part, such as "{v}", keeps the bare "%" format. That is refused
        // below for every field except {g}.
        if (close > i + 2) {
            if (line[i + 2] != ':') throw std::invalid_argument("bad field in line template");
            format += std::string(line.substr(i + 3, close - i - 3));
        }
        std::string text;
        if (field == 'g') {
            text = value < 0 ? ">" : "<";
        } else {
            double x = 0;
            switch (field) {
                case 'v':
                    x = value;
                    break;
                case 's':
                    x = second;
                    break;
                case 'a':
                    x = std::fabs(value);
                    break;
                case 'i':
                    // Rounds to a whole number: 1.23456 gives 12345.6, which rounds to 12346.
                    x = std::round(value * 10000);
                    break;
                case 'p':
                    x = second * kHeadUnitsPerDegree;
                    break;
                default:
                    throw std::invalid_argument(std::string("unknown field {") + field + "}");
            }
            // The format may hold only sign, space, digit, point and 'f' characters and must end
            // in 'f', so "%d" or "%s" is refused before snprintf is called.
            if (format.size() < 2 || format.back() != 'f' ||
                format.find_first_not_of("%+-0123456789.f ") != std::string::npos) {
                throw std::invalid_argument("a number field needs a format like +08.3f");
            }
            // Anything longer than 63 characters is cut off by snprintf.
            char buffer[64];
            {
                // An instrument writes a point, whatever locale runs the
                // simulator (a test's).
                const rtl::ScopedCNumbers c_numbers;
                std::snprintf(buffer, sizeof buffer, format.c_str(), x);
            }
            text = buffer;
        }
        // Only the first v, a or i field is recorded, never s, p or g. A line with none of them
        // keeps position and length 0.
        if ((field == 'v' || field == 'a' || field == 'i') && !value_seen) {
            value_seen = true;
            out.value_pos = out.text.size();
            out.value_len = text.size();
        }
        out.text += text;
        // The loop's ++i then steps past the '}'.
        i = close;
    }
    return out;
}

// Looks for a decimal point inside the value field and replaces the nearest digit before it.
// "+001.500" at position 0 becomes "+00-.500" with '-'.
std::string Spoil(const Rendered& rendered, char with) {
    std::string text = rendered.text;
    const std::size_t end = rendered.value_pos + rendered.value_len;
    std::size_t point = text.find('.', rendered.value_pos);
    // A point found beyond the field, or none at all, moves the search to the field's end, so the
    // last digit is used: "000123" becomes "00012-".
    if (point == std::string::npos || point >= end) point = end;
    // The units digit: a '-' there spoils the number whatever zeros or decimals
    // a reader trims off around it.
    for (std::size_t i = point; i-- > rendered.value_pos;) {
        if (std::isdigit(static_cast<unsigned char>(text[i]))) {
            text[i] = with;
            return text;
        }
    }
    // When the field holds no digit, its last character is replaced. A line with no value field,
    // where value_len is 0, comes back unchanged.
    if (rendered.value_len > 0) text[end - 1] = with;
    return text;
}

// Cycles through the eight symbols; sizeof minus 1 leaves out the terminating null. Every
// character is overwritten except the last, so a one-character or empty line is returned as it is.
std::string Junk(const Rendered& rendered) {
    static const char kJunk[] = "#?%&/+-=";
    std::string text = rendered.text;
    for (std::size_t i = 0; i + 1 < text.size(); ++i) text[i] = kJunk[i % (sizeof kJunk - 1)];
    return text;
}

}  // namespace instrument_sim
