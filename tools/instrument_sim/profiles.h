#pragma once
// How each device code's instrument answers: whether it waits for a request
// or sends on its own, what it is asked with, and the layout of its line.
//
// A line is a template: text with fields in braces, each with a printf
// format: {v:F} the value, {s:F} the second value, {a:F} the value's
// magnitude, {g} '>' for a negative value and '<' otherwise, {i:F} the value
// times 10000, {p:F} the second value in the torque head's units.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace instrument_sim {

enum class Form {
    Reply,       // answers each request with one line
    Stream,      // sends a line every interval on its own
    TorqueHead,  // the rotary torque head's command set
};

struct Profile {
    std::uint32_t code;
    Form form;
    std::vector<std::string> requests;  // Reply: any of these asks for a line
    std::string line;
    // Set-up commands the instrument acknowledges with a fixed answer.
    std::vector<std::pair<std::string, std::string>> acks = {};
};

const std::vector<Profile>& Profiles();
// The profile of the code, or null.
const Profile* FindProfile(std::uint32_t code);

// A rendered line and where its value field lies.
struct Rendered {
    std::string text;
    std::size_t value_pos = 0;
    std::size_t value_len = 0;
};

// Raises std::invalid_argument for a template it cannot read.
Rendered Render(std::string_view line, double value, double second);

// The line with the units digit of its value field replaced by `with`: '-'
// makes a number that no instrument driver converts, a letter one that a
// filter may drop (the driver then takes the line as garbled).
std::string Spoil(const Rendered& rendered, char with);

// Junk of the line's length that keeps its last character (the terminator).
std::string Junk(const Rendered& rendered);

}  // namespace instrument_sim
