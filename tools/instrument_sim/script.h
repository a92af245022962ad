#pragma once
// What the simulated instrument does, step after step. A script is a list of
// steps separated by ';' or line breaks ('#' starts a comment):
//
//   send N        N good lines (replies or stream lines)
//   garble N      N lines whose number no driver converts ('-' for its units digit)
//   letters N     N lines with a letter for the units digit of the number
//   junk N        N lines of junk of the same length
//   silence [MS]  nothing at all for MS milliseconds (for good without MS);
//                 requests that come meanwhile are not answered
//   delay MS      replies come MS milliseconds after their request
//   interval MS   a streaming instrument sends a line every MS milliseconds
//   curve SPEC    values from now on from another curve (see curve.h)
//   raw TEXT      TEXT as it stands (\r, \n, \t, \xHH), e.g. the torque head's "!"
//   noend N       N bytes of digits without a line end (a line that never ends)
//   rubbish N     N bytes of rubbish: any byte but a digit, line ends among them
//                 (so no line of it reads as a number)
//   unplug        the line goes away: the pseudo-terminal is closed
//   quit          the simulator ends
//
// The bytes of noend and rubbish go out at about 1 MB a second; the steps
// after them begin when the last byte is out, and requests that come
// meanwhile are not answered.
//
// After the last step the instrument sends good lines for good.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace instrument_sim {

struct Step {
    enum class Kind {
        Send,
        Garble,
        Letters,
        Junk,
        Silence,
        Delay,
        Interval,
        Curve,
        Raw,
        NoEnd,
        Rubbish,
        Unplug,
        Quit
    };
    Kind kind;
    std::uint64_t count = 0;  // lines, milliseconds or bytes
    bool endless = false;     // silence without an end
    std::string text = {};    // the curve of Curve, the bytes of Raw
};

// Raises std::invalid_argument naming the step it cannot read.
std::vector<Step> ParseScript(std::string_view text);

// \r, \n, \t, \\ and \xHH in a text as the bytes they stand for.
std::string Unescape(std::string_view text);

}  // namespace instrument_sim
