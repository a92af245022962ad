#include "engine/frontend/local/kept_tables.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace zeb::kept_tables {

namespace {

struct Parked {
    std::mutex mutex;
    // Weak: a statement that goes away takes its table with it.
    std::vector<std::weak_ptr<TZEBKeptTable>> tables;
};

Parked& Registry() {
    static Parked parked;
    return parked;
}

}  // namespace

void Park(const std::shared_ptr<TZEBKeptTable>& table) {
    Parked& parked = Registry();
    const std::lock_guard lock(parked.mutex);
    std::erase_if(parked.tables, [](const auto& weak) { return weak.expired(); });
    parked.tables.push_back(table);
}

bool Unpark(const TZEBKeptTable& table) {
    Parked& parked = Registry();
    const std::lock_guard lock(parked.mutex);
    const auto it = std::find_if(parked.tables.begin(), parked.tables.end(), [&](const auto& weak) {
        const auto held = weak.lock();
        return held.get() == &table;
    });
    if (it == parked.tables.end()) return false;
    parked.tables.erase(it);
    return true;
}

void LetGoAll() noexcept {
    std::vector<std::shared_ptr<TZEBKeptTable>> tables;
    {
        Parked& parked = Registry();
        const std::lock_guard lock(parked.mutex);
        if (parked.tables.empty()) return;
        for (const auto& weak : parked.tables)
            if (auto held = weak.lock()) tables.push_back(std::move(held));
        parked.tables.clear();
    }
    // Closed outside the registry's lock: closing takes the engine's locks.
    for (const auto& table : tables) table->LetGo();
}

}  // namespace zeb::kept_tables
