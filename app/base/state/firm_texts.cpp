// The firm's texts: the maker's data of this station program, authored with
// the program's data (app/data/firm.tsv).

#include "app/base/state/firm_data.h"

namespace app {

const FirmTexts& TheFirmTexts() {
    return schema::AuthoredFirmData();
}

}  // namespace app
