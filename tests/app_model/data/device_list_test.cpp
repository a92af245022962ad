// The device list: every device code the instrument drivers give behaviour
// for has a row, and the filter the data module sets at start-up shows it.

#include <gtest/gtest.h>

#include <set>

#include "app/base/schema/schema.h"
#include "engine/frontend/components/database.h"
#include "engine/frontend/components/table.h"
#include "engine/frontend/engine_startup.h"
#include "platform/dataset/field.h"
#include "tests/support/app/program_folder.h"

namespace {

// The device codes of the drivers' tables: port set-up, start, stop, zero and
// cancel commands, the character filter and the readings of instrument 1 and
// 2. The codes 65000, 69000 and 210000 are left out: the device list's code
// and the station's choice of device are 16-bit signed fields, so no station
// can choose them.
constexpr int kDeviceCodes[] = {
    1,    3,    4,    5,    6,    7,    8,    9,    10,   11,   13,   16,   17,   18,   19,   20,
    21,   22,   23,   24,   25,   27,   28,   29,   30,   31,   32,   33,   34,   35,   36,   37,
    38,   39,   40,   41,   42,   43,   44,   45,   46,   47,   48,   50,   51,   52,   53,   54,
    55,   56,   57,   58,   59,   60,   61,   62,   63,   65,   66,   67,   68,   69,   71,   72,
    73,   74,   75,   76,   77,   78,   79,   80,   81,   82,   83,   84,   85,   86,   88,   89,
    90,   91,   92,   94,   95,   96,   97,   98,   99,   100,  101,  102,  103,  104,  105,  106,
    110,  800,  900,  1100, 1300, 1600, 1700, 1900, 2100, 2200, 2700, 3200, 3800, 4200, 4300, 4500,
    4800, 5000, 5100, 5400, 5600, 5700, 6500, 6900, 6911, 7200, 7800, 8000, 8200,
};

TEST(DeviceList, StartUpFilterShowsEveryDeviceCodeOfTheDrivers) {
    zeb::StartupEngine();
    zeb::TZEBDatabase database;
    database.SetDatabaseName("DeviceListCheck");
    database.SetDatabaseFileName(
        (testing_support::BuiltProgramFolder() / "stdat/StDev.zeb").string());
    zeb::TZEBTable devices;
    devices.SetDatabaseName("DeviceListCheck");
    devices.SetTableName("GERLIST");
    devices.SetIndexName("Igeraet");
    // Joined from its pieces, with no blank before "and" and "or".
    const std::string filter =
        std::string("Type = ") + "'M'" + "and ParityCode = " + "'S'" + "or Type = " + "'X'";
    EXPECT_EQ(filter, app::schema::kDeviceListFilter);
    devices.SetFilterText(filter);
    devices.SetFiltered(true);
    devices.Open();
    std::multiset<int> shown;
    for (devices.First(); !devices.Eof(); devices.Next()) {
        shown.insert(devices.FieldByName("Code")->AsInteger());
        EXPECT_FALSE(devices.FieldByName("Geraettext")->AsString().empty());
        EXPECT_FALSE(devices.FieldByName("infoD")->AsString().empty());
        EXPECT_FALSE(devices.FieldByName("infoE")->AsString().empty());
    }
    for (int code : kDeviceCodes) EXPECT_EQ(shown.count(code), 1u) << "device code " << code;
    EXPECT_EQ(shown.size(), std::size(kDeviceCodes));
    devices.Close();
    database.Close();
}

}  // namespace
