#include "app/evaluation/protocol/protocol_texts.h"

namespace app {

std::string ProtocolReadingHeading(std::string_view text_graph_y,
                                   std::string_view unit_in_brackets) {
    // Byte order, as the stored heading is compared: " \t" or "  " is more
    // than one blank, "\t" is less.
    if (text_graph_y > std::string_view(" "))
        return std::string(text_graph_y) + " " + std::string(unit_in_brackets);
    return std::string(unit_in_brackets);
}

std::string ProtocolFooterText(std::string_view firm_name, std::string_view application_title) {
    return std::string(firm_name) + " * " + std::string(application_title);
}

std::vector<std::string> ProtocolCustomerLines(std::string_view customer_name,
                                               const CustomerAddress& address) {
    if (customer_name.empty()) return {};
    return {address.Textzeile, address.Strasse, address.Ort};
}

std::vector<int> ProtocolLinesPerPage(int readings, bool with_title) {
    using L = ProtocolLayout;
    const double body = L::PageHeight - L::TopMargin - L::BottomMargin;
    const double last_line_end = body - L::PageFooter;
    // The heights are added band by band, as the report adds them, so that
    // the rounding of the sums is the report's own.
    auto lines_on_page = [&](bool first) {
        double y = 0;
        y += L::PageHeader;
        if (first && with_title) y += L::Title;
        y += L::ColumnHeader;
        int lines = 0;
        while (lines == 0 || y + L::Detail <= last_line_end) {
            y += L::Detail;
            ++lines;
        }
        return lines;
    };
    std::vector<int> pages;
    int left = readings;
    do {
        const int fit = lines_on_page(pages.empty());
        const int here = left < fit ? left : fit;
        pages.push_back(here);
        left -= here;
    } while (left > 0);
    return pages;
}

}  // namespace app
