#include "platform/dataset/data_source.h"

#include <algorithm>

#include "platform/dataset/data_link.h"
#include "platform/dataset/database_error.h"
#include "platform/dataset/dataset.h"
#include "platform/dataset/dataset_messages.h"

namespace db {

TDataSource::~TDataSource() {
    // Links and the dataset keep raw pointers to this source; both let go here.
    while (!links_.empty()) {
        TDataLink* link = links_.back();
        links_.pop_back();
        link->data_source_ = nullptr;
        try {
            link->UpdateState();
        } catch (...) {
            // A link reacting to the loss of its source must not stop the destruction.
        }
    }
    if (dataset_ != nullptr) {
        TDataSet* dataset = dataset_;
        dataset_ = nullptr;
        try {
            dataset->RemoveDataSource(this);
        } catch (...) {
        }
    }
}

void TDataSource::SetDataSet(TDataSet* dataset) {
    if (dataset_ == dataset) return;
    if (IsLinkedTo(dataset)) DatabaseError(msg::kCircularDataLink, name_);
    if (dataset_ != nullptr) dataset_->RemoveDataSource(this);
    dataset_ = dataset;
    if (dataset_ != nullptr) dataset_->AddDataSource(this);
    UpdateState();
}

void TDataSource::SetEnabled(bool value) {
    enabled_ = value;
    UpdateState();
}

void TDataSource::UpdateState() {
    SetState(enabled_ && dataset_ != nullptr ? dataset_->State() : TDataSetState::dsInactive);
}

void TDataSource::Edit() {
    if (auto_edit_ && state_ == TDataSetState::dsBrowse && dataset_ != nullptr) dataset_->Edit();
}

bool TDataSource::IsLinkedTo(const TDataSet* dataset) const {
    int guard = 0;
    while (dataset != nullptr && guard++ < 10000) {
        const TDataSource* source = dataset->GetDataSource();
        if (source == nullptr) break;
        if (source == this) return true;
        dataset = source->DataSet();
    }
    return false;
}

void TDataSource::DataEvent(TDataEvent event, TField* field, int info) {
    if (event == TDataEvent::deUpdateState) {
        UpdateState();
        return;
    }
    if (!enabled_) return;
    NotifyDataLinks(event, field, info);
    switch (event) {
        case TDataEvent::deFieldChange:
            if (OnDataChange) OnDataChange(*this, field);
            break;
        case TDataEvent::deRecordChange:
        case TDataEvent::deDataSetChange:
        case TDataEvent::deDataSetScroll:
        case TDataEvent::deLayoutChange:
            if (OnDataChange) OnDataChange(*this, nullptr);
            break;
        case TDataEvent::deUpdateRecord:
            if (OnUpdateData) OnUpdateData(*this);
            break;
        default:
            break;
    }
}

void TDataSource::NotifyDataLinks(TDataEvent event, TField* field, int info) {
    // The detail datasets (and queries) follow first, the controls after
    // them: a control told that the record moved reads the details of the
    // record moved to, however late the detail was linked (a relinked detail
    // stands behind the controls in attach order).
    // By index: a link may detach itself (or others) while it is told.
    for (const bool details : {true, false}) {
        for (std::size_t i = 0; i < links_.size(); ++i) {
            TDataLink* link = links_[i];
            if ((link->GetDetailDataSet() != nullptr) == details)
                link->DataEvent(event, field, info);
        }
    }
}

void TDataSource::SetState(TDataSetState state) {
    if (state_ == state) return;
    const TDataSetState prior = state_;
    state_ = state;
    NotifyDataLinks(TDataEvent::deUpdateState, nullptr, 0);
    if (OnStateChange) OnStateChange(*this);
    if (prior == TDataSetState::dsInactive && OnDataChange) OnDataChange(*this, nullptr);
}

void TDataSource::AddDataLink(TDataLink* link) {
    links_.push_back(link);
    link->data_source_ = this;
    if (dataset_ != nullptr) dataset_->UpdateBufferCount();
    link->UpdateState();
}

void TDataSource::RemoveDataLink(TDataLink* link) {
    link->data_source_ = nullptr;
    links_.erase(std::remove(links_.begin(), links_.end(), link), links_.end());
    link->UpdateState();
    if (dataset_ != nullptr) dataset_->UpdateBufferCount();
}

}  // namespace db
