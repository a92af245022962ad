/*
 * On each data or active change, compares the field's DisplayText with the last text seen and
 * calls OnChange only when they differ.
 */
#include "platform/widgets/field_change_link.h"

#include "platform/dataset/data_source.h"
#include "platform/dataset/field.h"

namespace ui {

TFieldChangeLink::TFieldChangeLink() {
    link_.OnDataChange = [this](db::TFieldDataLink&) { Check(); };
    link_.OnActiveChange = [this](db::TFieldDataLink&) { Check(); };
}

TFieldChangeLink::~TFieldChangeLink() {
    OnChange = nullptr;
    link_.OnDataChange = nullptr;
    link_.OnActiveChange = nullptr;
    try {
        link_.SetDataSource(nullptr);
    } catch (...) {
        // Leaving the source must not fail the destruction.
    }
}

void TFieldChangeLink::Check() {
    const db::TField* field = link_.Field();
    // A closed dataset reads as empty text, so closing after a non-empty value fires OnChange
    // once.
    std::string text = field != nullptr ? field->DisplayText() : std::string();
    if (text == text_) return;
    text_ = std::move(text);
    if (OnChange) OnChange();
}

}  // namespace ui
