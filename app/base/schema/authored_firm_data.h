#pragma once
// The firm's texts as authored in app/data/firm.tsv, taken into the program
// when it is built. Windows-1252, as the application keeps its texts.

#include <string>

namespace app::schema {

struct FirmData {
    std::string FirmLine;  // the firm's name with the year
    std::string FirmName;
    std::string FirmWeb;
    std::string FirmMail;
    std::string FirmAddress;
};

const FirmData& AuthoredFirmData();

}  // namespace app::schema
