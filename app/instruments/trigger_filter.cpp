// The character filter of the trigger lines: which received characters go
// into a port's line, and as what, by device code.

#include <algorithm>
#include <initializer_list>

#include "app/instruments/device_codes.h"
#include "app/instruments/device_tables.h"

namespace app {

namespace {

bool In(DeviceCode code, std::initializer_list<DeviceCode> codes) {
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

bool Is94To98(DeviceCode code) {
    return code >= 94 && code <= 98;
}

FilteredChar Store(char c) {
    return {true, c, false};
}
constexpr FilteredChar kDrop{};

}  // namespace

FilteredChar FilterTriggerChar(int port, DeviceCode code, char c, char decimal_separator) {
    const auto u = static_cast<unsigned char>(c);
    // Code 100 takes the line as it comes.
    if (code == device::kUnfiltered) return u >= 0x20 ? Store(c) : kDrop;
    const bool one = port != 2;
    if (u < 0x20) return kDrop;
    if (c == ' ') {
        if (one) {
            if (In(code, {22, 24, 32, 36, 51, 66, 73, 75, 76, 78, 92, 101, 106}) ||
                Is94To98(code)) {
                return kDrop;
            }
            if (In(code, {82, 84})) return Store(' ');
            return Store('0');
        }
        if (In(code, {24, 36, 66, 73, 78, 101}) || Is94To98(code)) return kDrop;
        return Store('0');
    }
    if (c == '!') {
        if (!one) return Store('!');
        if (code == device::kTorqueHead) return {true, '!', true};
        return kDrop;
    }
    if (c == '*') return one && Is94To98(code) ? kDrop : Store('*');
    if (c == '?') return Is94To98(code) ? kDrop : Store('?');
    if (c == ',' || (c == '@' && one)) {
        return Store(In(code, {21, 36, 55, 69, 71}) ? '#' : decimal_separator);
    }
    if (c == '@') return Store('@');
    if (c == '.') return Store(decimal_separator);
    // '&' is never stored: it serves as the drop mark.
    if (c == '&') return kDrop;
    if ((u >= 0x22 && u <= 0x29) || c == '+' || c == '-' || c == '/' || (c >= '0' && c <= '9')) {
        return Store(c);
    }
    if (c == 'a') {
        if (!one) return Store('a');
        return code == 74 ? Store('#') : kDrop;
    }
    // ':' to '>', 'A' to '`', 'b' and above.
    return kDrop;
}

}  // namespace app
