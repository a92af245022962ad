/*
 * Finds the first record whose field begins with a prefix, and keeps that prefix as the user types
 * it key by key, starting afresh after a pause.
 */
#include "platform/widgets/incremental_search.h"

#include "platform/dataset/dataset.h"

namespace ui {

bool LocateIncremental(db::TDataSet& dataset, std::string_view field_name, std::string_view text) {
    if (text.empty() || !dataset.Active()) return false;
    const db::TLocateOptions options = db::Option(db::TLocateOption::loPartialKey) |
                                       db::Option(db::TLocateOption::loCaseInsensitive);
    return dataset.Locate(field_name, rtl::Variant(std::string(text)), options);
}

void TTypedSearchText::Expire(Clock::time_point now) {
    // A gap longer than pause_ (1500 ms by default) starts a new text: "ab" typed, then "c" 2000
    // ms later gives "c". last_ moves on every call, Erase included.
    if (!text_.empty() && now - last_ > pause_) text_.clear();
    last_ = now;
}

const std::string& TTypedSearchText::Type(std::string_view characters, Clock::time_point now) {
    Expire(now);
    text_ += characters;
    return text_;
}

const std::string& TTypedSearchText::Erase(Clock::time_point now) {
    Expire(now);
    if (!text_.empty()) text_.pop_back();
    return text_;
}

}  // namespace ui
