// The firm's texts: the maker's data of this station program.

#include "app/shell/state/firm_data.h"
#include "platform/rtl/codec.h"

namespace app {

const FirmTexts& TheFirmTexts() {
    // Written here in UTF-8; the program's texts are Windows-1252.
    static const FirmTexts texts{
        rtl::Utf8ToAnsi("Torvane Prüftechnik 2024"),
        rtl::Utf8ToAnsi("Torvane Prüftechnik"),
        "www.torvane.example",
        "service@torvane.example",
        rtl::Utf8ToAnsi("Torvane Prüftechnik, Werkstraße 1, 00000 Musterstadt"),
    };
    return texts;
}

}  // namespace app
