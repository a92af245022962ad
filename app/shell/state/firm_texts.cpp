// The firm's texts: the maker's data of this station program, authored with
// the program's data (app/data/firm.tsv).

#include "app/shell/schema/authored_firm_data.h"
#include "app/shell/state/firm_data.h"

namespace app {

const FirmTexts& TheFirmTexts() {
    static const FirmTexts texts = [] {
        const schema::FirmData& firm = schema::AuthoredFirmData();
        return FirmTexts{firm.FirmLine, firm.FirmName, firm.FirmWeb, firm.FirmMail,
                         firm.FirmAddress};
    }();
    return texts;
}

}  // namespace app
