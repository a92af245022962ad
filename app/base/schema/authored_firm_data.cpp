/*
 * Parses the firm texts compiled in from firm.tsv into a FirmData, once, on the first call,
 * converting each value from UTF-8 to the application's 8-bit text.
 */
#include "app/base/schema/authored_firm_data.h"

#include <string_view>

#include "platform/rtl/codec.h"

namespace app::schema {
namespace {

// The lines of firm.tsv: comments, the header "key value", then one key and
// its value per line, separated by a tab.
constexpr std::string_view kFirmTsv =
#include "firm_tsv.inc"
    ;

FirmData Parse() {
    FirmData firm;
    std::string_view text = kFirmTsv;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const std::size_t tab = line.find('\t');
        // Blank lines, '#' lines and lines without a tab are skipped; a trailing '\r' was dropped
        // first, so lines ending in CRLF parse too.
        if (line.empty() || line.front() == '#' || tab == std::string_view::npos) continue;
        const std::string_view key = line.substr(0, tab);
        // The value is everything after the first tab. An unknown key, such as the header's, is
        // ignored, and a repeated key keeps its last value.
        const std::string value = rtl::Utf8ToAnsi(line.substr(tab + 1));
        if (key == "FirmLine") firm.FirmLine = value;
        if (key == "FirmName") firm.FirmName = value;
        if (key == "FirmWeb") firm.FirmWeb = value;
        if (key == "FirmMail") firm.FirmMail = value;
        if (key == "FirmAddress") firm.FirmAddress = value;
    }
    return firm;
}

}  // namespace

const FirmData& AuthoredFirmData() {
    static const FirmData firm = Parse();
    return firm;
}

}  // namespace app::schema
