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

}  // namespace

void Park(const std::shared_ptr<TZEBKeptTable>& table, std::string table_name) {
    Parked& parked = Registry();
    const std::lock_guard lock(parked.mutex);
    std::erase_if(parked.entries, [](const Entry& entry) { return entry.Table.expired(); });
    parked.entries.push_back({table, table.get(), std::move(table_name)});
}

bool Unpark(const TZEBKeptTable& table) {
    Parked& parked = Registry();
    const std::lock_guard lock(parked.mutex);
    // A statement that reads several tables parks under each name: all of
    // them go, so that none is let go while the statement runs.
    bool found = false;
    std::erase_if(parked.entries, [&](const Entry& entry) {
        if (entry.Address != &table || entry.Table.expired()) return false;
        found = true;
        return true;
    });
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
            if (!rtl::SameText(entry.TableName, table_name)) return false;
            if (auto held = entry.Table.lock()) tables.push_back(std::move(held));
            return true;
        });
    }
    // Closed outside the registry's lock: closing takes the engine's locks.
    for (const auto& table : tables) table->LetGo();
}

}  // namespace zeb::kept_tables
