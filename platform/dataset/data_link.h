#pragma once
// TDataLink: what a data-aware control or a detail dataset attaches to a data
// source. It sees a window of BufferCount records of the dataset (a grid shows
// several, an edit one) and is told of every data event through its virtual
// operations. TMasterDataLink is the link of a detail dataset to its master.

#include <functional>
#include <string>
#include <vector>

#include "platform/dataset/field_types.h"

namespace db {

class TDataSet;
class TDataSource;
class TField;

class TDataLink {
  public:
    TDataLink() = default;
    virtual ~TDataLink();
    TDataLink(const TDataLink&) = delete;
    TDataLink& operator=(const TDataLink&) = delete;

    TDataSource* DataSource() const { return data_source_; }
    // Raises EDatabaseError "DataSource cannot be changed" when the source is
    // fixed, and "Circular datalinks are not allowed" when the link belongs to
    // a detail dataset that the source's dataset (or its masters) depends on.
    void SetDataSource(TDataSource* source);
    TDataSet* DataSet() const;
    bool Active() const { return active_; }
    bool Editing() const { return editing_; }
    bool ReadOnly() const { return read_only_; }
    void SetReadOnly(bool value);
    bool DataSourceFixed() const { return data_source_fixed_; }
    void SetDataSourceFixed(bool value) { data_source_fixed_ = value; }

    // Records the link shows at once.
    int BufferCount() const { return buffer_count_; }
    void SetBufferCount(int value);
    // The active record's row within the link's window; assigning makes
    // another row of the window the dataset's active record (controls that
    // paint several rows do so, and restore it afterwards).
    int ActiveRecord() const;
    void SetActiveRecord(int value);
    // Rows of the window that hold records.
    int RecordCount() const;

    // Puts the dataset into edit state through the source; answers Editing.
    bool Edit();
    // Asks the link to write its pending change (UpdateData) into the field.
    void UpdateRecord();

    // The dataset's navigation as a control reaches it (a grid's scroll bar,
    // a navigator): MoveBy answers how far the dataset moved; Bof and Eof are
    // the dataset's, True without an open dataset.
    int MoveBy(int distance);
    bool Bof() const;
    bool Eof() const;

  protected:
    virtual void ActiveChanged() {}
    virtual void CheckBrowseMode() {}
    virtual void DataSetChanged() { RecordChanged(nullptr); }
    // distance: rows the window moved, positive towards the end.
    virtual void DataSetScrolled(int distance);
    virtual void EditingChanged() {}
    virtual void FocusControl(TField* field);
    virtual void LayoutChanged() { DataSetChanged(); }
    virtual void RecordChanged(TField* field);
    virtual void UpdateData() {}
    // The detail dataset whose master this link follows, if any.
    virtual TDataSet* GetDetailDataSet() const { return nullptr; }
    // The dataset is about to destroy fields (its default fields as it
    // closes, or a removed one); a link that keeps field pointers drops them.
    // Told even while the dataset's controls are disabled.
    virtual void FieldsDestroying() {}

  private:
    friend class TDataSource;
    friend class TDataSet;

    void DataEvent(TDataEvent event, TField* field, int info);
    void UpdateState();
    void SetActive(bool value);
    void SetEditing(bool value);
    void UpdateRange();

    TDataSource* data_source_ = nullptr;
    int buffer_count_ = 1;
    int first_record_ = 0;
    bool active_ = false;
    bool editing_ = false;
    bool read_only_ = false;
    bool updating_ = false;
    bool data_source_fixed_ = false;
};

// The link of a detail dataset to its master's data source.
class TDetailDataLink : public TDataLink {
  public:
    TDataSet* DetailDataSet() const { return GetDetailDataSet(); }
};

// Follows the master: its fields (FieldNames of the master dataset) are
// resolved while the link is active, OnMasterChange runs when the master
// moves or one of those fields changes, OnMasterDisable when the master
// closes or the field list becomes empty. Before the master leaves a record
// the detail leaves its edit states.
class TMasterDataLink : public TDetailDataLink {
  public:
    explicit TMasterDataLink(TDataSet& detail) : detail_(detail) {}
    ~TMasterDataLink() override;

    const std::string& FieldNames() const { return field_names_; }
    void SetFieldNames(std::string names);
    const std::vector<TField*>& Fields() const { return fields_; }

    std::function<void()> OnMasterChange;
    std::function<void()> OnMasterDisable;

  protected:
    void ActiveChanged() override;
    void CheckBrowseMode() override;
    void LayoutChanged() override { ActiveChanged(); }
    void RecordChanged(TField* field) override;
    TDataSet* GetDetailDataSet() const override { return &detail_; }
    void FieldsDestroying() override { fields_.clear(); }

  private:
    TDataSet& detail_;
    std::string field_names_;
    std::vector<TField*> fields_;
};

}  // namespace db
