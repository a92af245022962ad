#pragma once
// Incremental search: as the user types, the first record (in the current
// index order, within range and filter) whose field begins with the typed
// text, in either case, becomes current. An empty text leaves the position.

#include <chrono>
#include <string>
#include <string_view>

namespace db {
class TDataSet;
}

namespace ui {

// Answers whether a record was found (the dataset then stands on it).
bool LocateIncremental(db::TDataSet& dataset, std::string_view field_name, std::string_view text);

// The typed text of a search that is typed into a control key by key: a
// pause longer than the limit starts a new text.
class TTypedSearchText {
  public:
    using Clock = std::chrono::steady_clock;

    explicit TTypedSearchText(std::chrono::milliseconds pause = std::chrono::milliseconds(1500))
        : pause_(pause) {}

    // Adds the characters typed at now and answers the text to search.
    const std::string& Type(std::string_view characters, Clock::time_point now);
    // Backspace: drops the last character.
    const std::string& Erase(Clock::time_point now);
    void Reset() { text_.clear(); }
    const std::string& Text() const { return text_; }

  private:
    void Expire(Clock::time_point now);

    std::chrono::milliseconds pause_;
    Clock::time_point last_{};
    std::string text_;
};

}  // namespace ui
