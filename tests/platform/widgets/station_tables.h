#pragma once
// Engine tables for the data-aware control tests, shaped like the station's
// readings and testers, over the MEMORY database:
//
//   readings   ID AutoInc, Nr Integer, Name String 20, Haerte Float,
//              PrueferCode Integer, Secret String 10 (hidden), Bemerk Memo;
//              index INr on Nr; lookup field LookupPruefer (testers' name
//              by PrueferCode); Haerte shown with "0.00".
//   testers    Code Integer, Pruefer String 20; index ICode on Code.
//
// The readings are appended out of order; in the order of INr the record
// number n holds Nr n.

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "engine/frontend/components/table.h"
#include "platform/dataset/data_source.h"
#include "platform/dataset/field.h"
#include "platform/dataset/numeric_fields.h"
#include "platform/dataset/string_fields.h"
#include "tests/engine/frontend/components/table_database_fixture.h"
#include "tests/support/qt/qt_application.h"

namespace testing_support {

class StationTables {
  public:
    // count readings (Nr 1..count, appended in a shuffled order).
    explicit StationTables(int count = 5) : db(Kind::Memory) {
        testers = db.MakeTable("PRUEFER");
        testers->FieldDefs().Add("Code", db::TFieldType::ftInteger);
        testers->FieldDefs().Add("Pruefer", db::TFieldType::ftString, 20);
        testers->IndexDefs().Add("ICode", "Code", db::Option(db::TIndexOption::ixPrimary));
        testers->CreateTable();
        testers->SetIndexName("ICode");
        testers->Open();
        for (const auto& [code, name] :
             std::vector<std::pair<int, const char*>>{{1, "Anna"}, {2, "Bernd"}, {3, "Clara"}}) {
            testers->AppendRecord({code, name});
        }
        testers->First();

        readings = db.MakeTable("WerteStat");
        auto& defs = readings->FieldDefs();
        defs.Add("ID", db::TFieldType::ftAutoInc);
        defs.Add("Nr", db::TFieldType::ftInteger);
        defs.Add("Name", db::TFieldType::ftString, 20);
        defs.Add("Haerte", db::TFieldType::ftFloat);
        defs.Add("PrueferCode", db::TFieldType::ftInteger);
        defs.Add("Secret", db::TFieldType::ftString, 10);
        defs.Add("Bemerk", db::TFieldType::ftMemo);
        readings->IndexDefs().Add("IID", "ID", db::Option(db::TIndexOption::ixPrimary));
        readings->IndexDefs().Add("INr", "Nr");
        readings->CreateTable();
        for (int i = 0; i < defs.Count(); ++i) readings->AddField(defs[i].CreateField());
        auto& lookup =
            readings->AddField<db::TStringField>("LookupPruefer", 20, db::TFieldKind::fkLookup);
        lookup.SetLookupDataSet(testers.get());
        lookup.SetKeyFields("PrueferCode");
        lookup.SetLookupKeyFields("Code");
        lookup.SetLookupResultField("Pruefer");
        readings->FieldByName("Secret")->SetVisible(false);
        static_cast<db::TFloatField*>(readings->FieldByName("Haerte"))->SetDisplayFormat("0.00");
        readings->FieldByName("Haerte")->SetDisplayLabel("H\xE4rte [HV]");
        readings->SetIndexName("INr");
        readings->Open();
        // Shuffled, so that only the index puts them in order; every third
        // tester code has no tester.
        std::vector<int> order;
        for (int nr = 1; nr <= count; ++nr) order.push_back(nr);
        for (std::size_t i = 0; i + 1 < order.size(); i += 2) std::swap(order[i], order[i + 1]);
        for (int nr : order) {
            readings->Append();
            readings->FieldByName("Nr")->SetAsInteger(nr);
            readings->FieldByName("Name")->SetAsString("R" + std::to_string(nr));
            readings->FieldByName("Haerte")->SetAsFloat(100.0 + nr + 0.5);
            readings->FieldByName("PrueferCode")->SetAsInteger(nr % 3 == 0 ? 9 : nr % 3);
            readings->FieldByName("Secret")->SetAsString("s");
            readings->Post();
        }
        readings->First();
        testers_source.SetDataSet(testers.get());
        readings_source.SetDataSet(readings.get());
    }

    ~StationTables() {
        readings_source.SetDataSet(nullptr);
        testers_source.SetDataSet(nullptr);
        readings->Close();
        testers->Close();
    }

    int RecNo() { return readings->RecNo(); }
    int Nr() { return readings->FieldByName("Nr")->AsInteger(); }

    TableDatabase db;
    std::unique_ptr<zeb::TZEBTable> testers;
    std::unique_ptr<zeb::TZEBTable> readings;
    db::TDataSource testers_source;
    db::TDataSource readings_source;
};

}  // namespace testing_support
