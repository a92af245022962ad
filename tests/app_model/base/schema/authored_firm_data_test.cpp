/*
 * Checks the firm texts that AuthoredFirmData supplies. No text may be empty, the firm line must
 * begin with the firm name, the name must read as the expected UTF-8 text after conversion from
 * Windows-1252, and the mail text must hold an at sign.
 */
#include "app/base/schema/authored_firm_data.h"

#include <gtest/gtest.h>

#include "platform/rtl/codec.h"

namespace {

TEST(AuthoredFirmData, HoldsEveryTextInWindows1252) {
    const app::schema::FirmData& firm = app::schema::AuthoredFirmData();
    for (const std::string* text :
         {&firm.FirmLine, &firm.FirmName, &firm.FirmWeb, &firm.FirmMail, &firm.FirmAddress}) {
        EXPECT_FALSE(text->empty());
    }
    // The line is the name with the year.
    EXPECT_EQ(firm.FirmLine.rfind(firm.FirmName, 0), 0u);
    EXPECT_EQ(rtl::AnsiToUtf8(firm.FirmName), "Torvane Prüftechnik");
    EXPECT_NE(firm.FirmMail.find('@'), std::string::npos);
}

}  // namespace
