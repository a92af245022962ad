#pragma once
// The order of a dataset's events and data-link notifications for the
// editing and navigation operations, as data-aware applications rely on it.
// The dataset model's own tests run it over the array dataset; the engine's
// tests run it over an engine table, so both implement one contract.
//
// Each case starts on the second of three records (ID 1..3, Name "a".."c"),
// with a recording link and the dataset's events in one log.

#include <functional>
#include <string>
#include <vector>

#include "platform/dataset/dataset.h"
#include "tests/support/platform/recording_data_link.h"

namespace testing_support {

struct DataSetEventCase {
    const char* name;
    std::function<void(db::TDataSet&)> prepare;
    std::function<void(db::TDataSet&)> act;
    EventLog expected;
};

inline std::vector<DataSetEventCase> DataSetEventCases() {
    auto set_name = [](db::TDataSet& ds) { ds.FieldByName("Name")->SetAsString("x"); };
    return {
        {"Append",
         nullptr,
         [](db::TDataSet& ds) { ds.Append(); },
         {"link:check", "BeforeInsert", "BeforeScroll", "link:editing", "state:insert",
          "OnNewRecord", "link:changed", "AfterInsert", "AfterScroll"}},
        {"Insert",
         nullptr,
         [](db::TDataSet& ds) { ds.Insert(); },
         {"link:check", "BeforeInsert", "BeforeScroll", "link:editing", "state:insert",
          "OnNewRecord", "link:changed", "AfterInsert", "AfterScroll"}},
        {"Edit",
         nullptr,
         [](db::TDataSet& ds) { ds.Edit(); },
         {"link:check", "BeforeEdit", "link:editing", "state:edit", "link:record", "AfterEdit"}},
        {"FieldChange", [](db::TDataSet& ds) { ds.Edit(); }, set_name, {"link:record(Name)"}},
        {"PostEdit",
         [=](db::TDataSet& ds) {
             ds.Edit();
             set_name(ds);
         },
         [](db::TDataSet& ds) { ds.Post(); },
         {"link:update", "link:check", "BeforePost", "link:browsing", "state:browse",
          "link:changed", "AfterPost"}},
        {"CancelInsert",
         [](db::TDataSet& ds) { ds.Append(); },
         [](db::TDataSet& ds) { ds.Cancel(); },
         {"link:check", "BeforeCancel", "BeforeScroll", "link:browsing", "state:browse",
          "link:changed", "AfterCancel", "AfterScroll"}},
        {"CancelEdit",
         [](db::TDataSet& ds) { ds.Edit(); },
         [](db::TDataSet& ds) { ds.Cancel(); },
         {"link:check", "BeforeCancel", "link:browsing", "state:browse", "link:changed",
          "AfterCancel"}},
        {"Delete",
         nullptr,
         [](db::TDataSet& ds) { ds.Delete(); },
         {"link:check", "BeforeDelete", "BeforeScroll", "link:changed", "AfterDelete",
          "AfterScroll"}},
        {"Next",
         nullptr,
         [](db::TDataSet& ds) { ds.Next(); },
         {"link:check", "BeforeScroll", "link:scrolled(1)", "AfterScroll"}},
        {"Prior",
         nullptr,
         [](db::TDataSet& ds) { ds.Prior(); },
         {"link:check", "BeforeScroll", "link:scrolled(-1)", "AfterScroll"}},
        {"First",
         nullptr,
         [](db::TDataSet& ds) { ds.First(); },
         {"link:check", "BeforeScroll", "link:changed", "AfterScroll"}},
        {"NextWithPendingEdit",
         [=](db::TDataSet& ds) {
             ds.Edit();
             set_name(ds);
         },
         [](db::TDataSet& ds) { ds.Next(); },
         // Leaving the edit asks the links for their changes, and so does the post.
         {"link:check", "link:update", "link:update", "link:check", "BeforePost", "link:browsing",
          "state:browse", "link:changed", "AfterPost", "BeforeScroll", "link:scrolled(1)",
          "AfterScroll"}},
        {"NextWithUnchangedInsert",
         [](db::TDataSet& ds) { ds.Insert(); },
         [](db::TDataSet& ds) { ds.Next(); },
         {"link:check", "link:update", "link:check", "BeforeCancel", "BeforeScroll",
          "link:browsing", "state:browse", "link:changed", "AfterCancel", "AfterScroll",
          "BeforeScroll", "link:scrolled(1)", "AfterScroll"}},
    };
}

}  // namespace testing_support
