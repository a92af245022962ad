#include "engine/storage/tables/index.h"

#include "engine/core/cursor.h"
#include "engine/core/session.h"
#include "engine/storage/pages/page_manager.h"

namespace zeb {

std::int32_t CursorSessionId(const TZEBCursor* cursor) {
    if (!cursor || !cursor->Session) return kSystemSessionId;
    return cursor->Session->SessionID;
}

TZEBIndex::TZEBIndex(TZEBBaseIndexManager* index_manager)
    : definition_(std::make_unique<TZEBIndexDef>()), index_manager_(index_manager) {}

TZEBIndex::~TZEBIndex() = default;

void TZEBIndex::KeepCopy(const TZEBIndexDef& definition) {
    if (&definition == definition_.get()) return;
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
