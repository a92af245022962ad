#pragma once
// A data link and dataset-event hooks that write what they see into one log,
// so tests can compare the order of events of a dataset and its controls.

#include <string>
#include <vector>

#include "platform/dataset/data_link.h"
#include "platform/dataset/data_source.h"
#include "platform/dataset/dataset.h"
#include "platform/dataset/field.h"

namespace testing_support {

using EventLog = std::vector<std::string>;

// Log entries: "link:active", "link:inactive", "link:editing", "link:browsing",
// "link:record", "link:record(Name)", "link:changed", "link:scrolled(n)",
// "link:layout", "link:check", "link:update".
class RecordingDataLink : public db::TDataLink {
  public:
    explicit RecordingDataLink(EventLog& log, std::string prefix = "link")
        : log_(log), prefix_(std::move(prefix)) {}
    ~RecordingDataLink() override { SetDataSource(nullptr); }

  protected:
    void ActiveChanged() override { Add(Active() ? "active" : "inactive"); }
    void EditingChanged() override { Add(Editing() ? "editing" : "browsing"); }
    void RecordChanged(db::TField* field) override {
        Add(field != nullptr ? "record(" + field->FieldName() + ")" : std::string("record"));
    }
    void DataSetChanged() override { Add("changed"); }
    void DataSetScrolled(int distance) override {
        Add("scrolled(" + std::to_string(distance) + ")");
    }
    void LayoutChanged() override { Add("layout"); }
    void CheckBrowseMode() override { Add("check"); }
    void UpdateData() override { Add("update"); }

  private:
    void Add(const std::string& what) { log_.push_back(prefix_ + ":" + what); }

    EventLog& log_;
    std::string prefix_;
};

// Writes the dataset's Before/After events and OnNewRecord into the log as
// "BeforePost", "AfterScroll", "OnNewRecord", ...
inline void RecordDataSetEvents(db::TDataSet& dataset, EventLog& log) {
    auto hook = [&log](const char* name) {
        return [&log, name](db::TDataSet&) { log.emplace_back(name); };
    };
    dataset.BeforeOpen = hook("BeforeOpen");
    dataset.AfterOpen = hook("AfterOpen");
    dataset.BeforeClose = hook("BeforeClose");
    dataset.AfterClose = hook("AfterClose");
    dataset.BeforeInsert = hook("BeforeInsert");
    dataset.AfterInsert = hook("AfterInsert");
    dataset.BeforeEdit = hook("BeforeEdit");
    dataset.AfterEdit = hook("AfterEdit");
    dataset.BeforePost = hook("BeforePost");
    dataset.AfterPost = hook("AfterPost");
    dataset.BeforeCancel = hook("BeforeCancel");
    dataset.AfterCancel = hook("AfterCancel");
    dataset.BeforeDelete = hook("BeforeDelete");
    dataset.AfterDelete = hook("AfterDelete");
    dataset.BeforeScroll = hook("BeforeScroll");
    dataset.AfterScroll = hook("AfterScroll");
    dataset.OnNewRecord = hook("OnNewRecord");
}

inline const char* StateName(db::TDataSetState state) {
    static const char* const kNames[] = {
        "inactive", "browse",   "edit",     "insert",    "setkey",       "calc",   "filter",
        "newvalue", "oldvalue", "curvalue", "blockread", "internalcalc", "opening"};
    return kNames[static_cast<int>(state)];
}

// Writes the data source's state changes into the log as "state:edit", ...
inline void RecordStateChanges(db::TDataSource& source, EventLog& log) {
    source.OnStateChange = [&log](db::TDataSource& s) {
        log.push_back(std::string("state:") + StateName(s.State()));
    };
}

}  // namespace testing_support
