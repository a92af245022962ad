/*
 * Holds the byte budget that table index fills share, maps a cursor to the session id it works
 * for, and gives TZEBIndex its common behaviour: keeping a private copy of the definition on
 * create and open, and handing out key paths.
 */
#include "engine/storage/tables/index.h"

#include <atomic>

#include "engine/core/cursor.h"
#include "engine/core/session.h"
#include "engine/storage/pages/page_manager.h"

namespace zeb {

namespace {
// Four megabytes of keys: a million rows of two small indexes would take
// about thirty in memory.
constexpr std::size_t kDefaultIndexFillMemory = std::size_t{4} << 20;
// Relaxed ordering is enough because this is a single setting. No other data is published through
// it.
std::atomic<std::size_t> index_fill_memory{kDefaultIndexFillMemory};
}  // namespace

std::size_t IndexFillMemory() noexcept {
    return index_fill_memory.load(std::memory_order_relaxed);
}

void SetIndexFillMemory(std::size_t bytes) noexcept {
    index_fill_memory.store(bytes, std::memory_order_relaxed);
}

std::int32_t CursorSessionId(const TZEBCursor* cursor) {
    // Without a cursor, or with a cursor that has no session, the engine's own session id is used.
    if (!cursor || !cursor->Session) return kSystemSessionId;
    return cursor->Session->SessionID;
}

TZEBIndex::TZEBIndex(TZEBBaseIndexManager* index_manager)
    : definition_(std::make_unique<TZEBIndexDef>()), index_manager_(index_manager) {}

TZEBIndex::~TZEBIndex() = default;

void TZEBIndex::KeepCopy(const TZEBIndexDef& definition) {
    // Being handed the private copy itself needs no new copy.
    if (&definition == definition_.get()) return;
    // The copy is completed before it replaces the held one. A failing Assign therefore leaves the
    // old definition in place.
    auto copy = std::make_unique<TZEBIndexDef>();
    copy->Assign(definition);
    definition_ = std::move(copy);
}

void TZEBIndex::CreateIndex(TZEBCursor* /*cursor*/, TZEBIndexDef& definition) {
    KeepCopy(definition);
}

void TZEBIndex::OpenIndex(const TZEBIndexDef& definition) {
    KeepCopy(definition);
}

std::unique_ptr<TZEBKeyPath> TZEBIndex::CreateKeyPath() {
    return std::make_unique<TZEBKeyPath>();
}

void TZEBIndex::FreeKeyPath(std::unique_ptr<TZEBKeyPath>& key_path) {
    key_path.reset();
}

}  // namespace zeb
