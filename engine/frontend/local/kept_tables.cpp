#include "engine/frontend/local/kept_tables.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/rtl/text_case.h"

namespace zeb::kept_tables {

namespace {

struct Entry {
    // Weak: a statement that goes away takes its table with it.
    std::weak_ptr<TZEBKeptTable> Table;
    // The table's address, to find the entry without locking every weak
    // pointer; it names the table only while Table has not expired.
    const TZEBKeptTable* Address = nullptr;
    std::string TableName;
    // Taken out by its statement's run (Unpark) and not parked again yet:
    // not to be let go, as if it were not here. The entry stays so that
    // parking it again after the run only clears this.
    bool Running = false;
};

struct Parked {
    std::mutex mutex;
    std::vector<Entry> entries;
};

Parked& Registry() {
    static Parked parked;
    return parked;
}

std::atomic<std::uint64_t> let_go_count{0};

// The live entry of table at slot, or nullptr. Other entries move when one
// is erased: the slot is only where to look first.
Entry* AtSlot(Parked& parked, const TZEBKeptTable* table, const std::size_t* slot) {
    if (slot == nullptr || *slot >= parked.entries.size()) return nullptr;
    Entry& entry = parked.entries[*slot];
    // An expired entry may carry the address of a newer table.
    return entry.Address == table && !entry.Table.expired() ? &entry : nullptr;
}

// Where the live entry of table is now.
void FindSlot(const Parked& parked, const TZEBKeptTable* table, std::size_t* slot) {
    if (slot == nullptr) return;
    for (std::size_t i = 0; i < parked.entries.size(); ++i) {
        if (parked.entries[i].Address == table && !parked.entries[i].Table.expired()) {
            *slot = i;
            return;
        }
    }
}

}  // namespace

void Park(const std::shared_ptr<TZEBKeptTable>& table, std::string_view table_name,
          std::size_t* slot) {
    Parked& parked = Registry();
    const std::lock_guard lock(parked.mutex);
    if (Entry* entry = AtSlot(parked, table.get(), slot);
        entry != nullptr && entry->TableName == table_name) {
        entry->Running = false;
        return;
    }
    // A statement parks again what its run took out: the entry is still there.
    for (std::size_t i = 0; i < parked.entries.size(); ++i) {
        Entry& entry = parked.entries[i];
        if (entry.Address == table.get() && entry.TableName == table_name &&
            !entry.Table.expired()) {
            entry.Running = false;
            if (slot != nullptr) *slot = i;
            return;
        }
    }
    std::erase_if(parked.entries, [](const Entry& entry) { return entry.Table.expired(); });
    parked.entries.push_back({table, table.get(), std::string(table_name), false});
    if (slot != nullptr) *slot = parked.entries.size() - 1;
}

bool Unpark(const TZEBKeptTable& table, std::size_t* slot) {
    Parked& parked = Registry();
    const std::lock_guard lock(parked.mutex);
    // The one entry of a table parked under one name.
    if (Entry* entry = AtSlot(parked, &table, slot)) {
        const bool found = !entry->Running;
        entry->Running = true;
        return found;
    }
    // A statement that reads several tables parks under each name: all of
    // them are taken out, so that none is let go while the statement runs.
    // Only an entry still parked counts: one taken out by an earlier run
    // that never parked it again was not let go, but its run did not end
    // as a run that parks its tables does.
    bool found = false;
    bool expired = false;
    for (Entry& entry : parked.entries) {
        if (entry.Table.expired()) {
            expired = true;
        } else if (entry.Address == &table) {
            found = found || !entry.Running;
            entry.Running = true;
        }
    }
    if (expired)
        std::erase_if(parked.entries, [](const Entry& entry) { return entry.Table.expired(); });
    FindSlot(parked, &table, slot);
    return found;
}

std::uint64_t LetGoCount() noexcept {
    return let_go_count.load(std::memory_order_acquire);
}

void LetGo(std::string_view table_name) noexcept {
    // The result tables queries make for themselves come and go with every
    // run; no statement's tree depends on their structure.
    if (!table_name.starts_with(kResultTablePrefix))
        let_go_count.fetch_add(1, std::memory_order_acq_rel);
    std::vector<std::shared_ptr<TZEBKeptTable>> tables;
    {
        Parked& parked = Registry();
        const std::lock_guard lock(parked.mutex);
        std::erase_if(parked.entries, [&](const Entry& entry) {
            // A table its statement is running with is not let go.
            if (entry.Running || !rtl::SameText(entry.TableName, table_name)) return false;
            if (auto held = entry.Table.lock()) tables.push_back(std::move(held));
            return true;
        });
    }
    // Closed outside the registry's lock: closing takes the engine's locks.
    for (const auto& table : tables) table->LetGo();
}

}  // namespace zeb::kept_tables
