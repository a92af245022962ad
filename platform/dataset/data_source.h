#pragma once
// TDataSource: the connection between one dataset and the data links of its
// controls and detail datasets. It passes the dataset's data events on to its
// links while it is enabled, and reports state and data changes through its
// own events.

#include <functional>
#include <string>
#include <vector>

#include "platform/dataset/field_types.h"

namespace db {

class TDataSet;
class TDataLink;
class TField;

class TDataSource {
  public:
    using TDataChangeEvent = std::function<void(TDataSource&, TField*)>;
    using TNotifyEvent = std::function<void(TDataSource&)>;

    TDataSource() = default;
    explicit TDataSource(TDataSet* dataset) { SetDataSet(dataset); }
    ~TDataSource();
    TDataSource(const TDataSource&) = delete;
    TDataSource& operator=(const TDataSource&) = delete;

    const std::string& Name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }

    TDataSet* DataSet() const { return dataset_; }
    // Raises EDatabaseError "Circular datalinks are not allowed" when the
    // dataset is (through its masters) a detail of this source.
    void SetDataSet(TDataSet* dataset);
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool value);
    // Controls may put the dataset into edit state by themselves.
    bool AutoEdit() const { return auto_edit_; }
    void SetAutoEdit(bool value) { auto_edit_ = value; }
    // The dataset's state as the links see it (inactive while disabled).
    TDataSetState State() const { return state_; }
    // Edits the dataset when AutoEdit is set and it is browsing.
    void Edit();
    // Does the dataset's chain of masters lead back to this source?
    bool IsLinkedTo(const TDataSet* dataset) const;

    int DataLinkCount() const { return static_cast<int>(links_.size()); }
    TDataLink* DataLink(int index) const { return links_[index]; }

    TDataChangeEvent OnDataChange;
    TNotifyEvent OnStateChange;
    TNotifyEvent OnUpdateData;

  private:
    friend class TDataSet;
    friend class TDataLink;

    void DataEvent(TDataEvent event, TField* field, int info);
    void NotifyDataLinks(TDataEvent event, TField* field, int info);
    void SetState(TDataSetState state);
    void UpdateState();
    void AddDataLink(TDataLink* link);
    void RemoveDataLink(TDataLink* link);

    std::string name_;
    TDataSet* dataset_ = nullptr;
    std::vector<TDataLink*> links_;
    bool enabled_ = true;
    bool auto_edit_ = true;
    TDataSetState state_ = TDataSetState::dsInactive;
};

}  // namespace db
