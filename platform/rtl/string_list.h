#pragma once
// TStringList: an ordered list of 8-bit (Windows-1252) strings, each with a
// borrowed object pointer, optionally kept sorted, with the line, comma and
// name=value views.
//
// Comparison: case-insensitive by default, folding ASCII and the
// Windows-1252 letters (so "ä" matches "Ä", "š" matches "Š"); case-sensitive
// compares bytes. Sorted order is the byte order of the (folded) strings.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace rtl {

enum TDuplicates { dupIgnore, dupAccept, dupError };

class TStringList {
  public:
    TStringList() = default;
    // Copies the strings, objects and settings, not the change events.
    TStringList(const TStringList& other);
    TStringList& operator=(const TStringList& other);

    int Count() const { return static_cast<int>(items_.size()); }

    // Appends, or inserts at the sorted place in a sorted list. In a sorted
    // list an existing equal string is kept and its index answered
    // (dupIgnore), or EStringListError "String list does not allow
    // duplicates" is raised (dupError). Answers the index of the string.
    int Add(std::string_view s);
    int AddObject(std::string_view s, void* object);
    void AddStrings(const TStringList& strings);
    // Insert positions 0 .. Count. Not allowed in a sorted list: raises
    // EStringListError "Operation not allowed on sorted list".
    void Insert(int index, std::string_view s);
    void InsertObject(int index, std::string_view s, void* object);
    void Delete(int index);
    void Clear();
    // Exchanges or moves items; not allowed in a sorted list.
    void Exchange(int index1, int index2);
    void Move(int current_index, int new_index);
    // Replaces the strings and objects by the other list's; a sorted list
    // adds them one by one under its own order and duplicate rule.
    void Assign(const TStringList& other);

    // Items; an index outside 0 .. Count - 1 raises EStringListError
    // "List index out of bounds (<index>)".
    const std::string& operator[](int index) const { return Strings(index); }
    const std::string& Strings(int index) const;
    // Not allowed in a sorted list.
    void SetStrings(int index, std::string_view s);
    void* Objects(int index) const;
    void SetObjects(int index, void* object);

    // Index of the first equal string or -1.
    int IndexOf(std::string_view s) const;
    int IndexOfObject(const void* object) const;
    // Sorted lists: binary search; answers whether found and sets index to the
    // first equal string or to where s would be inserted. Unsorted lists:
    // linear search; index is the match or Count.
    bool Find(std::string_view s, int& index) const;

    bool Sorted() const { return sorted_; }
    // Switching on sorts the list (equal strings keep their order).
    void SetSorted(bool sorted);
    void Sort();
    TDuplicates Duplicates() const { return duplicates_; }
    // Takes effect for later additions; it does not remove existing duplicates.
    void SetDuplicates(TDuplicates duplicates) { duplicates_ = duplicates; }
    bool CaseSensitive() const { return case_sensitive_; }
    // A sorted list is sorted again under the new comparison.
    void SetCaseSensitive(bool case_sensitive);

    // Every line followed by "\r\n". Setting splits on "\r\n", "\n" or "\r";
    // a final line break adds no empty line.
    std::string Text() const;
    void SetText(std::string_view text);

    // Items separated by the delimiter, an item quoted with QuoteChar (inner
    // quotes doubled) when it holds a blank or control character, the quote
    // or the delimiter; a list of one empty string reads as two quotes.
    // Setting splits on the delimiter and, unless StrictDelimiter, also on
    // blanks and control characters outside quotes.
    std::string DelimitedText() const;
    void SetDelimitedText(std::string_view text);
    // DelimitedText with delimiter ',' and quote '"' whatever the settings.
    std::string CommaText() const;
    void SetCommaText(std::string_view text);
    char Delimiter() const { return delimiter_; }
    void SetDelimiter(char delimiter) { delimiter_ = delimiter; }
    char QuoteChar() const { return quote_char_; }
    void SetQuoteChar(char quote_char) { quote_char_ = quote_char; }
    bool StrictDelimiter() const { return strict_delimiter_; }
    void SetStrictDelimiter(bool strict) { strict_delimiter_ = strict; }

    // "name=value" items. Names(i) is the part before the first '=' (empty
    // without one); Values(name) the part after it in the first item with
    // that name (empty when none). Names compare like strings.
    std::string Names(int index) const;
    std::string ValueFromIndex(int index) const;
    std::string Values(std::string_view name) const;
    // Replaces the item's value, appends "name=value" when the name is new,
    // and deletes the item when value is empty.
    void SetValues(std::string_view name, std::string_view value);
    int IndexOfName(std::string_view name) const;

    // Change notification: OnChanging before and OnChange after every change,
    // once per BeginUpdate/EndUpdate bracket (SetText and the other bulk
    // setters bracket themselves).
    void BeginUpdate();
    void EndUpdate();
    std::function<void()> OnChanging;
    std::function<void()> OnChange;

    // Three-way comparison under the list's case setting.
    int CompareStrings(std::string_view a, std::string_view b) const;

  private:
    struct Item {
        std::string text;
        void* object;
    };

    void CheckIndex(int index) const;
    void CheckNotSorted() const;
    void InsertItem(int index, std::string_view s, void* object);
    void SortItems();
    void SetDelimitedTextWith(std::string_view text, char delimiter, char quote, bool strict);
    std::string DelimitedTextWith(char delimiter, char quote, bool strict) const;
    void Changing();
    void Changed();

    std::vector<Item> items_;
    bool sorted_ = false;
    bool case_sensitive_ = false;
    TDuplicates duplicates_ = dupIgnore;
    char delimiter_ = ',';
    char quote_char_ = '"';
    bool strict_delimiter_ = false;
    int update_count_ = 0;
};

}  // namespace rtl
