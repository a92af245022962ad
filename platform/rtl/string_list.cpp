/*
 * Keeps an ordered vector of text/object pairs and offers list editing, sorted search, and the
 * line, delimited and name=value views over it. Every change goes through Changing and Changed,
 * which fire the change events only while no BeginUpdate bracket is open; bulk operations open one
 * bracket so listeners see a single pair. In a sorted list, Find gives the insertion point, so the
 * only ways in are Add and AddObject; the operations that place items by position refuse to run.
 * Case-insensitive comparison is CompareText from the case module, and CompareStrings narrows its
 * result to -1, 0 or 1.
 */
#include "platform/rtl/string_list.h"

#include <algorithm>
#include <array>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/text_case.h"

namespace rtl {
namespace {

[[noreturn]] void RaiseSortedListError() {
    throw EStringListError("Operation not allowed on sorted list");
}

// Bytes 0 to 32, that is control characters and space. The unsigned cast keeps bytes 0x80 and
// above, which hold Windows-1252 letters, from counting as blank.
bool IsBlank(char c) {
    return static_cast<unsigned char>(c) <= ' ';
}

}  // namespace

// update_count_ starts at 0 and the event handlers stay empty, so the copy starts outside any
// update bracket.
TStringList::TStringList(const TStringList& other)
    : items_(other.items_),
      sorted_(other.sorted_),
      case_sensitive_(other.case_sensitive_),
      duplicates_(other.duplicates_),
      delimiter_(other.delimiter_),
      quote_char_(other.quote_char_),
      strict_delimiter_(other.strict_delimiter_) {}

TStringList& TStringList::operator=(const TStringList& other) {
    if (this == &other) return *this;
    // The other list is consistent with its own settings, so its items are
    // taken as they are.
    BeginUpdate();
    items_ = other.items_;
    sorted_ = other.sorted_;
    case_sensitive_ = other.case_sensitive_;
    duplicates_ = other.duplicates_;
    delimiter_ = other.delimiter_;
    quote_char_ = other.quote_char_;
    strict_delimiter_ = other.strict_delimiter_;
    EndUpdate();
    return *this;
}

// Normalising matters because CompareText returns a byte difference. For example, "b" against "a"
// gives 'B' - 'A' = 1, and std::string::compare may return any magnitude.
int TStringList::CompareStrings(std::string_view a, std::string_view b) const {
    // Byte order of the (case-folded) texts, so list order never depends on
    // the environment.
    const int r = case_sensitive_ ? a.compare(b) : CompareText(a, b);
    return (r > 0) - (r < 0);
}

void TStringList::CheckIndex(int index) const {
    if (index < 0 || index >= Count()) {
        throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
    }
}

void TStringList::CheckNotSorted() const {
    if (sorted_) RaiseSortedListError();
}

void TStringList::Changing() {
    if (update_count_ == 0 && OnChanging) OnChanging();
}

void TStringList::Changed() {
    if (update_count_ == 0 && OnChange) OnChange();
}

// Only the outermost BeginUpdate fires OnChanging, and only the matching outermost EndUpdate fires
// OnChange.
void TStringList::BeginUpdate() {
    if (update_count_ == 0) Changing();
    ++update_count_;
}

void TStringList::EndUpdate() {
    // An EndUpdate with no open bracket is ignored, so the counter never goes negative.
    if (update_count_ == 0) return;
    --update_count_;
    if (update_count_ == 0) Changed();
}

// Callers have already checked that index is in 0 .. Count.
void TStringList::InsertItem(int index, std::string_view s, void* object) {
    Changing();
    items_.insert(items_.begin() + index, Item{std::string(s), object});
    Changed();
}

int TStringList::Add(std::string_view s) {
    return AddObject(s, nullptr);
}

int TStringList::AddObject(std::string_view s, void* object) {
    // Count is the append position for an unsorted list. In a sorted list, Find overwrites it with
    // the insertion point.
    int index = Count();
    if (sorted_) {
        if (Find(s, index)) {
            switch (duplicates_) {
                case dupIgnore:
                    return index;
                case dupError:
                    throw EStringListError("String list does not allow duplicates");
                case dupAccept:
                    // After the equal strings, so that they keep the order of adding.
                    while (index < Count() && CompareStrings(items_[index].text, s) == 0) ++index;
                    break;
            }
        }
    }
    InsertItem(index, s, object);
    return index;
}

void TStringList::AddStrings(const TStringList& strings) {
    // Copied first: the source may be this list.
    const std::vector<Item> source = strings.items_;
    BeginUpdate();
    // The guard ends the bracket if an addition throws, for example under dupError. It is
    // dismissed before the normal EndUpdate so the counter drops only once.
    auto end_update = OnFailure([this] { EndUpdate(); });
    for (const Item& item : source) AddObject(item.text, item.object);
    end_update.Dismiss();
    EndUpdate();
}

void TStringList::Insert(int index, std::string_view s) {
    InsertObject(index, s, nullptr);
}

void TStringList::InsertObject(int index, std::string_view s, void* object) {
    CheckNotSorted();
    // Index Count is allowed and appends.
    if (index < 0 || index > Count()) {
        throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
    }
    InsertItem(index, s, object);
}

void TStringList::Delete(int index) {
    CheckIndex(index);
    Changing();
    items_.erase(items_.begin() + index);
    Changed();
}

// Clearing an empty list fires no events.
void TStringList::Clear() {
    if (items_.empty()) return;
    Changing();
    items_.clear();
    Changed();
}

void TStringList::Exchange(int index1, int index2) {
    CheckNotSorted();
    CheckIndex(index1);
    CheckIndex(index2);
    Changing();
    std::swap(items_[index1], items_[index2]);
    Changed();
}

void TStringList::Move(int current_index, int new_index) {
    CheckNotSorted();
    CheckIndex(current_index);
    CheckIndex(new_index);
    // This check is made after both indexes are validated, so an out-of-range index still raises
    // even when the two indexes are equal.
    if (current_index == new_index) return;
    Changing();
    Item item = std::move(items_[current_index]);
    // The erase shifts the items left, so inserting at new_index puts the item exactly at
    // new_index. Example: [A, B, C, D] with Move(0, 2) becomes [B, C, D] and then [B, C, A, D].
    items_.erase(items_.begin() + current_index);
    items_.insert(items_.begin() + new_index, std::move(item));
    Changed();
}

void TStringList::Assign(const TStringList& other) {
    // Unlike operator=, the sorting, case and delimiter settings of this list are kept.
    if (this == &other) return;
    BeginUpdate();
    auto end_update = OnFailure([this] { EndUpdate(); });
    Clear();
    if (sorted_) {
        // Added one by one so that this list's order and duplicate rule hold.
        for (const Item& item : other.items_) AddObject(item.text, item.object);
    } else {
        items_ = other.items_;
    }
    end_update.Dismiss();
    EndUpdate();
}

const std::string& TStringList::Strings(int index) const {
    CheckIndex(index);
    return items_[index].text;
}

void TStringList::SetStrings(int index, std::string_view s) {
    CheckNotSorted();
    CheckIndex(index);
    Changing();
    items_[index].text = std::string(s);
    Changed();
}

void* TStringList::Objects(int index) const {
    CheckIndex(index);
    return items_[index].object;
}

// Allowed in a sorted list because the order depends only on the texts.
void TStringList::SetObjects(int index, void* object) {
    CheckIndex(index);
    Changing();
    items_[index].object = object;
    Changed();
}

int TStringList::IndexOf(std::string_view s) const {
    int index;
    return Find(s, index) ? index : -1;
}

int TStringList::IndexOfObject(const void* object) const {
    for (int i = 0; i < Count(); ++i) {
        if (items_[i].object == object) return i;
    }
    return -1;
}

bool TStringList::Find(std::string_view s, int& index) const {
    if (!sorted_) {
        for (int i = 0; i < Count(); ++i) {
            if (CompareStrings(items_[i].text, s) == 0) {
                index = i;
                return true;
            }
        }
        index = Count();
        return false;
    }
    // lower_bound finds the first item not less than s, so among equal strings the first one is
    // found. Example: searching [a, c] for "b" sets index 1 and answers false.
    const auto it = std::lower_bound(items_.begin(), items_.end(), s,
                                     [this](const Item& item, std::string_view value) {
                                         return CompareStrings(item.text, value) < 0;
                                     });
    index = static_cast<int>(it - items_.begin());
    return it != items_.end() && CompareStrings(it->text, s) == 0;
}

void TStringList::SortItems() {
    // The stable sort keeps equal strings in the order they were added, which the dupAccept
    // placement in AddObject relies on.
    std::stable_sort(items_.begin(), items_.end(), [this](const Item& a, const Item& b) {
        return CompareStrings(a.text, b.text) < 0;
    });
}

void TStringList::Sort() {
    if (items_.size() < 2) return;
    Changing();
    SortItems();
    Changed();
}

void TStringList::SetSorted(bool sorted) {
    if (sorted == sorted_) return;
    // Sorting runs before the flag is set. Switching off leaves the current order as it is.
    if (sorted) Sort();
    sorted_ = sorted;
}

void TStringList::SetCaseSensitive(bool case_sensitive) {
    if (case_sensitive == case_sensitive_) return;
    // The flag changes first so that Sort uses the new comparison. For example, [b, B] in a
    // case-sensitive list becomes [B, b], because 'B' is a smaller byte than 'b'.
    case_sensitive_ = case_sensitive;
    if (sorted_) Sort();
}

std::string TStringList::Text() const {
    std::string text;
    for (const Item& item : items_) {
        text += item.text;
        // The last line also gets a break, and an empty list gives an empty string.
        text += "\r\n";
    }
    return text;
}

void TStringList::SetText(std::string_view text) {
    BeginUpdate();
    auto end_update = OnFailure([this] { EndUpdate(); });
    Clear();
    std::size_t pos = 0;
    while (pos < text.size()) {
        // find_first_of answers npos when no break remains, and min clamps it to the end of the
        // text.
        const std::size_t end = std::min(text.find_first_of("\r\n", pos), text.size());
        Add(text.substr(pos, end - pos));
        pos = end;
        // At most one '\r' and then one '\n' are consumed. So "\r\n" is one break, while "\n\r"
        // and "a\n\nb" each produce an empty line. Lines go through Add, so a sorted list orders
        // them and applies its duplicate rule.
        if (pos < text.size() && text[pos] == '\r') ++pos;
        if (pos < text.size() && text[pos] == '\n') ++pos;
    }
    end_update.Dismiss();
    EndUpdate();
}

std::string TStringList::DelimitedTextWith(char delimiter, char quote, bool strict) const {
    // Without this case the single empty string would produce empty text, which reads back as an
    // empty list.
    if (items_.size() == 1 && items_[0].text.empty()) return std::string(2, quote);
    std::string text;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (i > 0) text += delimiter;
        const std::string& s = items_[i].text;
        const bool needs_quotes = std::any_of(s.begin(), s.end(), [&](char c) {
            // Example with ',' and '"' and non-strict: a b becomes "a b", and say "hi" becomes
            // "say ""hi""". Empty items are written unquoted.
            return c == quote || c == delimiter || (!strict && IsBlank(c));
        });
        if (!needs_quotes) {
            text += s;
            continue;
        }
        text += quote;
        for (char c : s) {
            if (c == quote) text += quote;
            text += c;
        }
        text += quote;
    }
    return text;
}

void TStringList::SetDelimitedTextWith(std::string_view text, char delimiter, char quote,
                                       bool strict) {
    const std::size_t n = text.size();
    std::size_t pos = 0;
    const auto skip_blanks = [&] {
        if (strict) return;
        while (pos < n && IsBlank(text[pos]) && text[pos] != delimiter) ++pos;
    };

    BeginUpdate();
    auto end_update = OnFailure([this] { EndUpdate(); });
    Clear();
    skip_blanks();
    while (pos < n) {
        std::string item;
        if (text[pos] == quote) {
            // Quoted item: a doubled quote stands for one; an unterminated
            // quote takes the rest of the text.
            ++pos;
            while (pos < n) {
                if (text[pos] == quote) {
                    if (pos + 1 < n && text[pos + 1] == quote) {
                        item += quote;
                        pos += 2;
                        continue;
                    }
                    ++pos;
                    break;
                }
                item += text[pos++];
            }
        } else {
            const std::size_t start = pos;
            while (pos < n && text[pos] != delimiter && (strict || !IsBlank(text[pos]))) ++pos;
            item = std::string(text.substr(start, pos - start));
        }
        Add(item);
        skip_blanks();
        // Text that follows a closing quote directly, without a delimiter, starts a new item.
        // Consecutive delimiters give empty items: "a,,b" yields a, an empty string and b.
        if (pos < n && text[pos] == delimiter) {
            ++pos;
            // Example: "," yields two empty items, one from the empty unquoted scan and one from
            // this line.
            if (pos == n) Add("");  // a final delimiter ends with an empty item
            skip_blanks();
        }
    }
    end_update.Dismiss();
    EndUpdate();
}

std::string TStringList::DelimitedText() const {
    return DelimitedTextWith(delimiter_, quote_char_, strict_delimiter_);
}

void TStringList::SetDelimitedText(std::string_view text) {
    SetDelimitedTextWith(text, delimiter_, quote_char_, strict_delimiter_);
}

std::string TStringList::CommaText() const {
    return DelimitedTextWith(',', '"', false);
}

void TStringList::SetCommaText(std::string_view text) {
    SetDelimitedTextWith(text, ',', '"', false);
}

std::string TStringList::Names(int index) const {
    const std::string& s = Strings(index);
    // The split is at the first '=', so "a=b=c" has the name "a" and the value "b=c".
    const std::size_t eq = s.find('=');
    return eq == std::string::npos ? std::string() : s.substr(0, eq);
}

std::string TStringList::ValueFromIndex(int index) const {
    const std::string& s = Strings(index);
    const std::size_t eq = s.find('=');
    return eq == std::string::npos ? std::string() : s.substr(eq + 1);
}

std::string TStringList::Values(std::string_view name) const {
    const int index = IndexOfName(name);
    // A missing name and an empty value both answer an empty string.
    return index < 0 ? std::string() : ValueFromIndex(index);
}

void TStringList::SetValues(std::string_view name, std::string_view value) {
    const int index = IndexOfName(name);
    if (value.empty()) {
        if (index >= 0) Delete(index);
        return;
    }
    // The stored text uses the caller's spelling of the name. In a case-insensitive list, this
    // replaces the spelling of the old item.
    std::string item(name);
    item += '=';
    item += value;
    if (index < 0) {
        Add(item);
    } else if (sorted_) {
        // The new text may belong elsewhere in the order.
        BeginUpdate();
        auto end_update = OnFailure([this] { EndUpdate(); });
        Delete(index);
        Add(item);
        end_update.Dismiss();
        EndUpdate();
    } else {
        SetStrings(index, item);
    }
}

int TStringList::IndexOfName(std::string_view name) const {
    // This is a linear scan even in a sorted list, because the order covers the whole text and not
    // only the name. Items without '=' are skipped.
    for (int i = 0; i < Count(); ++i) {
        const std::string& s = items_[i].text;
        const std::size_t eq = s.find('=');
        if (eq != std::string::npos &&
            CompareStrings(std::string_view(s).substr(0, eq), name) == 0) {
            return i;
        }
    }
    return -1;
}

}  // namespace rtl
