/*
 * Keeps a table's list of index definitions and a cache of the index objects opened for them. It
 * creates, builds, drops and empties indexes, and maintains their keys as records are inserted,
 * updated and deleted. A change to the definitions calls ForgetSharedCopy, which takes a fresh
 * generation and drops the lazily built copy handed out by SharedIndexDefs. Key maintenance only
 * drops the copy, keeping the generation. Temporary indexes carry stamps compared with the table's
 * change epoch to tell when they are stale. After a change, their pages, which may live in a
 * separate page manager, are applied for the session.
 */
#include "engine/storage/tables/index_manager.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <utility>
#include <vector>

#include "engine/core/cursor.h"
#include "engine/core/error_codes.h"
#include "engine/core/unique_name.h"
#include "engine/core/zeb_exception.h"
#include "engine/storage/pages/page_manager.h"
#include "engine/storage/tables/btree_record_index.h"
#include "engine/storage/tables/database_data.h"
#include "engine/storage/tables/table_data.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/text_case.h"

namespace zeb {

namespace {

// One sequence for every manager, so that a manager made anew at the place
// of an old one never repeats a generation the old one handed out.
std::uint64_t NextDefsGeneration() {
    // The function-local static is initialised once. Adding one makes the first generation 1, so 0
    // is never handed out.
    static std::atomic<std::uint64_t> next{0};
    return next.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace

TZEBBaseIndexManager::TZEBBaseIndexManager(TZEBTableData* table_data,
                                           TZEBPageManager* temporary_page_manager)
    : table_data_(table_data),
      temporary_page_manager_(temporary_page_manager),
      defs_generation_(NextDefsGeneration()) {}

TZEBBaseIndexManager::~TZEBBaseIndexManager() = default;

std::shared_ptr<const TZEBIndexDefs> TZEBBaseIndexManager::SharedIndexDefs() const {
    const std::lock_guard<std::mutex> guard(shared_copy_lock_);
    // The copy is built on first request and then reused by every caller until a change forgets
    // it.
    if (!shared_copy_) {
        auto copy = std::make_shared<TZEBIndexDefs>();
        copy->Assign(index_defs_);
        shared_copy_ = std::move(copy);
        // The release store pairs with the acquire load in ForgetSharedValues, so a change sees
        // that a copy exists.
        has_shared_copy_.store(true, std::memory_order_release);
    }
    return shared_copy_;
}

void TZEBBaseIndexManager::ForgetSharedCopy() {
    // A fresh number from the shared sequence marks the change even when no shared copy exists to
    // drop.
    defs_generation_.store(NextDefsGeneration(), std::memory_order_release);
    ForgetSharedValues();
}

void TZEBBaseIndexManager::ForgetSharedValues() {
    // A change and the copy never overlap: changes run under the database
    // data's lock, which a cursor holds while it binds. The flag only spares
    // key maintenance the mutex when no cursor asked for a copy.
    if (!has_shared_copy_.load(std::memory_order_acquire)) return;
    const std::lock_guard<std::mutex> guard(shared_copy_lock_);
    // The copy is dropped and the flag cleared under the same lock, so the next SharedIndexDefs
    // builds anew and sets the flag again.
    shared_copy_.reset();
    has_shared_copy_.store(false, std::memory_order_release);
}

void TZEBBaseIndexManager::LoadFromStream(rtl::TStream& stream) {
    // Open index objects hold copies of the old definitions, so they are dropped before the list
    // is replaced.
    ForgetSharedCopy();
    open_indexes_.clear();
    index_defs_.LoadFromStream(stream);
}

void TZEBBaseIndexManager::SaveToStream(rtl::TStream& stream) const {
    index_defs_.SaveToStream(stream);
}

void TZEBBaseIndexManager::AssignIndexDefs(const TZEBIndexDefs& definitions) {
    ForgetSharedCopy();
    open_indexes_.clear();
    index_defs_.Assign(definitions);
    // Only temporary definitions get stamps. They start current at the present epoch.
    for (std::int32_t i = 0; i < index_defs_.GetCount(); ++i) MarkStamp(index_defs_[i]);
}

TZEBPageManager& TZEBBaseIndexManager::GetIndexPageManager(const TZEBIndexDef& definition) const {
    // The temporary page manager is used only when one was given. Otherwise temporary indexes
    // share the table's pages.
    if (definition.IsTemporary() && temporary_page_manager_) return *temporary_page_manager_;
    return *table_data_->PageManager();
}

std::uint64_t TZEBBaseIndexManager::CurrentEpoch() const {
    return table_data_->ChangeEpoch().Value();
}

void TZEBBaseIndexManager::MarkStamp(const TZEBIndexDef& definition) {
    // An index without a stamp behaves differently by caller: IsTemporaryIndexStale calls it not
    // stale, while RefreshTemporaryIndexes rebuilds it.
    if (definition.IsTemporary()) stamps_[definition.ObjectID] = CurrentEpoch();
}

TZEBIndexDef& TZEBBaseIndexManager::DefinitionOf(std::int32_t object_id) {
    // The definition is handed out for writing, so the shared copy is forgotten up front. An
    // unknown id throws kIndexNotFound.
    ForgetSharedCopy();
    TZEBIndexDef* definition = index_defs_.FindByObjectID(object_id);
    if (!definition) throw EZEBException(storage_error::kIndexNotFound);
    return *definition;
}

void TZEBBaseIndexManager::SettleTemporaryPages(std::int32_t session) {
    // Returns early when there is no separate page manager for temporary indexes, or when it is
    // the table's own.
    if (!temporary_page_manager_ || temporary_page_manager_ == table_data_->PageManager()) return;
    // Changes are applied only when the session has pending ones.
    if (temporary_page_manager_->HasSessionChanges(session))
        temporary_page_manager_->ApplyChanges(session);
}

// ---- Searching for indexes -------------------------------------------------------------------

bool TZEBBaseIndexManager::HasIndexForFields(const rtl::TStringList& field_names,
                                             const rtl::TStringList& directions,
                                             const rtl::TStringList& cases,
                                             const TZEBFieldDefs* field_defs,
                                             std::int32_t session) const {
    return FindIndexIDForFields(field_names, directions, cases, field_defs, session) != -1;
}

std::int32_t TZEBBaseIndexManager::FindIndexIDForFields(const rtl::TStringList& field_names,
                                                        const rtl::TStringList& directions,
                                                        const rtl::TStringList& cases,
                                                        const TZEBFieldDefs* field_defs,
                                                        std::int32_t session) const {
    return index_defs_.FindIndexIDForFields(&field_names, &directions, &cases, field_defs, session);
}

std::int32_t TZEBBaseIndexManager::FindOrCreateIndexForFields(TZEBCursor& cursor,
                                                              const rtl::TStringList& field_names,
                                                              bool& created,
                                                              const rtl::TStringList& directions,
                                                              const rtl::TStringList& cases) {
    // The lookup uses the table's own field definitions and the cursor's session.
    const std::int32_t found = FindIndexIDForFields(
        field_names, directions, cases, &table_data_->FieldDefs(), CursorSessionId(&cursor));
    if (found != -1) {
        created = false;
        return found;
    }
    // No existing index matches, so a temporary one is built for the cursor's session.
    const std::int32_t object_id = CreateTemporaryIndex(cursor, field_names, directions, cases);
    created = true;
    return object_id;
}

std::int32_t TZEBBaseIndexManager::CreateTemporaryIndex(TZEBCursor& cursor,
                                                        const rtl::TStringList& field_names,
                                                        const rtl::TStringList& directions,
                                                        const rtl::TStringList& cases) {
    TZEBIndexDef definition;
    std::string name;
    // Drawn again until no definition already has the generated name.
    do {
        name = GenerateUniqueName("TEMPORARY_INDEX_");
    } while (index_defs_.FindByName(name));
    definition.SetName(name);
    definition.Temporary = kTemporaryIndex;
    definition.IndexKind = 0;
    definition.Unique = false;
    definition.Primary = false;
    definition.AssignColumns(field_names, directions, cases);
    definition.SessionID = CursorSessionId(&cursor);
    // The change counter starts equal to the record manager's, matching the records the build is
    // about to read.
    definition.ChangeCounter = table_data_->RecordManager()->GetChangeCounter();
    return AddIndex(&cursor, definition);
}

// ---- Building ---------------------------------------------------------------------------------

std::int32_t TZEBBaseIndexManager::AddIndex(TZEBCursor* cursor, TZEBIndexDef& definition) {
    ForgetSharedCopy();
    // The object id is drawn from the database's id sequence.
    definition.ObjectID = table_data_->DatabaseData()->GetNewTableId();
    auto copy = std::make_unique<TZEBIndexDef>();
    copy->Assign(definition);
    // The list holds its own copy. The caller's definition goes to BuildIndex, which writes the
    // result back into this copy.
    index_defs_.Add(std::move(copy));
    BuildIndex(cursor, definition);
    return definition.ObjectID;
}

void TZEBBaseIndexManager::BuildIndex(TZEBCursor* cursor, TZEBIndexDef& definition) {
    ForgetSharedCopy();
    const std::int32_t session = CursorSessionId(cursor);
    // A local index object that is not entered in the cache of open objects; it exists only for
    // this build.
    TZEBBTreeRecordIndex index(this);
    // The definition may be the list's own element (CreateAllIndexes), which the guard deletes:
    // what it needs afterwards is read before.
    const std::int32_t object_id = definition.ObjectID;
    const bool temporary = definition.IsTemporary();
    // The guard runs only if CreateIndex throws. It removes the definition and its stamp, so no
    // definition is left pointing at a tree that was never built.
    auto drop_definition = rtl::OnFailure([&] {
        // No definition without a B-tree may stay behind.
        const std::int32_t position = index_defs_.IndexOfObjectID(object_id);
        if (position >= 0) index_defs_.Delete(position);
        stamps_.erase(object_id);
        // Pages a failed temporary build already wrote are still applied for the session.
        if (temporary) SettleTemporaryPages(session);
    });
    index.CreateIndex(cursor, definition);
    drop_definition.Dismiss();
    // The built definition, now carrying its root page number, is copied into the list's entry.
    DefinitionOf(definition.ObjectID).Assign(definition);
    MarkStamp(definition);
    if (definition.IsTemporary()) SettleTemporaryPages(session);
}

void TZEBBaseIndexManager::CreateAllIndexes(TZEBCursor* cursor) {
    ForgetSharedCopy();
    // Each definition is built in place. A failure removes that definition through BuildIndex's
    // guard and propagates, leaving the later ones unbuilt.
    for (std::int32_t i = 0; i < index_defs_.GetCount(); ++i) BuildIndex(cursor, index_defs_[i]);
}

// ---- Index objects -----------------------------------------------------------------------------

TZEBIndex& TZEBBaseIndexManager::GetIndex(std::int32_t object_id) {
    // Linear search of the cached objects. A miss opens a new one.
    for (OpenEntry& entry : open_indexes_) {
        if (entry.object_id == object_id) return *entry.index;
    }
    return OpenIndex(object_id);
}

TZEBIndex& TZEBBaseIndexManager::OpenIndex(std::int32_t object_id) {
    // Read only: opening an index object leaves the shared copy valid.
    const TZEBIndexDef* found = std::as_const(index_defs_).FindByObjectID(object_id);
    if (!found) throw EZEBException(storage_error::kIndexNotFound);
    const TZEBIndexDef& definition = *found;
    auto index = std::make_unique<TZEBBTreeRecordIndex>(this);
    index->OpenIndex(definition);
    open_indexes_.push_back({object_id, std::move(index)});
    // The reference points at the heap object, so it stays valid as the vector grows, until
    // FreeIndexObject or a clear removes the entry.
    return *open_indexes_.back().index;
}

void TZEBBaseIndexManager::FreeIndexObject(std::int32_t object_id) {
    std::erase_if(open_indexes_,
                  [object_id](const OpenEntry& entry) { return entry.object_id == object_id; });
}

void TZEBBaseIndexManager::DropIndex(std::int32_t session, std::int32_t object_id) {
    ForgetSharedCopy();
    // Read before the definition is deleted below.
    const bool temporary = DefinitionOf(object_id).IsTemporary();
    // May open an object only to drop it. The entry is freed right after.
    GetIndex(object_id).DropIndex(session);
    FreeIndexObject(object_id);
    // The storage is dropped before the definition is removed. If the drop throws, the definition
    // stays listed.
    index_defs_.Delete(index_defs_.IndexOfObjectID(object_id));
    stamps_.erase(object_id);
    if (temporary) SettleTemporaryPages(session);
}

void TZEBBaseIndexManager::EmptyIndex(std::int32_t session, std::int32_t object_id) {
    TZEBIndexDef& definition = DefinitionOf(object_id);
    GetIndex(object_id).EmptyIndex(session);
    // The next GetIndex opens a fresh object from the definition.
    FreeIndexObject(object_id);
    // The emptied temporary index counts as current at the present epoch.
    MarkStamp(definition);
    if (definition.IsTemporary()) SettleTemporaryPages(session);
}

void TZEBBaseIndexManager::EmptyAllIndexes(std::int32_t session) {
    // EmptyIndex never removes definitions, so walking by position stays valid.
    for (std::int32_t i = 0; i < index_defs_.GetCount(); ++i)
        EmptyIndex(session, index_defs_[i].ObjectID);
}

void TZEBBaseIndexManager::StoreRootPageNo(std::int32_t object_id, std::int32_t root_page_no) {
    // Goes through DefinitionOf, so an unknown id throws and the shared copy is forgotten.
    DefinitionOf(object_id).RootPageNo = root_page_no;
}

// ---- Records
// -------------------------------------------------------------------------------------

void TZEBBaseIndexManager::NavigateIndex(std::int32_t session, TZEBRecordNavigation& navigation,
                                         std::int32_t change_counter,
                                         TZEBIndexPositionCache* cache) {
    TZEBIndex& index = GetIndex(navigation.IndexId);
    // The cursor's cached place is this record's at the table's present state
    // (nothing changed since; no other connection changes the table): the
    // index steps on from it without the record's key, and reading the
    // record again would only repeat what the step itself reads next.
    const bool place_known =
        cache != nullptr && !table_data_->IsMultiUser() &&
        cache->Matches(index.Definition().ObjectID, navigation.RecordId, change_counter);
    // A position before the first or after the last record has no record to read again.
    if (!navigation.Bof && !navigation.Eof && !place_known) {
        // The buffer must hold the stored key values, not edited ones.
        TZEBRecordNavigation current;
        current.Mode = TZEBGetMode::Current;
        current.RecordId = navigation.RecordId;
        current.RecordBuffer = navigation.RecordBuffer;
        table_data_->RecordManager()->GetRecord(session, current);
        // The record is gone, so the index searches from the buffer's key values for the nearest
        // entry instead of stepping from the record's own entry.
        if (current.Result == TZEBNavigationResult::Missing) {
            index.GetRecordNearKey(session, navigation, change_counter, cache);
            return;
        }
    }
    index.GetRecord(session, navigation, change_counter, cache);
}

void TZEBBaseIndexManager::MarkMaintained(std::int32_t after_change) {
    // after_change 1: the record change was made before the keys followed it;
    // 0: the keys go first and the change follows.
    const std::uint64_t epoch = CurrentEpoch();
    // Example with epoch 7: after a change, a stamp of 6 becomes 7 because the keys caught up with
    // the change that moved the epoch. Before a change, a stamp of 7 becomes 8, the epoch the
    // coming change will bring. Any other stamp is left as it is, so an index already behind stays
    // stale.
    for (auto& [object_id, stamp] : stamps_) {
        if (after_change == 1 && stamp + 1 == epoch) stamp = epoch;
        if (after_change == 0 && stamp == epoch) stamp = epoch + 1;
    }
}

std::unique_ptr<TZEBBaseIndexManager::Fills> TZEBBaseIndexManager::StartFills(
    std::int64_t expected) {
    std::unique_ptr<Fills> fills(new Fills(*this));
    // Slots line up with the positions in index_defs_. Temporary indexes keep an empty slot.
    fills->fills_.resize(static_cast<std::size_t>(index_defs_.GetCount()));
    std::size_t fed = 0;
    for (std::int32_t i = 0; i < index_defs_.GetCount(); ++i)
        if (!index_defs_[i].IsTemporary()) ++fed;
    // The fills are fed side by side, so they share the memory for keys.
    const std::size_t memory = IndexFillMemory() / std::max<std::size_t>(fed, 1);
    for (std::int32_t i = 0; i < index_defs_.GetCount(); ++i) {
        const TZEBIndexDef& definition = index_defs_[i];
        if (definition.IsTemporary()) continue;
        auto& fill = fills->fills_[static_cast<std::size_t>(i)];
        // A null fill means the index fills itself in Finish. Only real fills are listed in fed_
        // for the caller to feed.
        fill = GetIndex(definition.ObjectID).StartFill(memory, expected);
        if (fill) fills->fed_.push_back(fill.get());
    }
    return fills;
}

bool TZEBBaseIndexManager::Fills::Finish(
    std::int32_t session,
    const std::function<const std::vector<std::uint32_t>*(const TZEBIndexDef&)>& likely_positions) {
    manager_.ForgetSharedCopy();
    TZEBIndexDefs& definitions = manager_.index_defs_;
    bool unique = true;
    // Bounded by both counts, so a slot is never read past the end of fills_.
    for (std::int32_t i = 0; i < definitions.GetCount() && i < std::ssize(fills_); ++i) {
        TZEBIndexDef& definition = definitions[i];
        if (definition.IsTemporary()) continue;
        auto& fill = fills_[static_cast<std::size_t>(i)];
        bool filled = true;
        if (fill) {
            filled =
                fill->Finish(session, likely_positions ? likely_positions(definition) : nullptr);
        } else {
            // An index without a fill walks the stored records itself.
            filled = manager_.GetIndex(definition.ObjectID).FillFromRecords(session, nullptr);
        }
        // A duplicate key in one index makes the result false, but the loop goes on so every index
        // still gets filled.
        if (!filled) unique = false;
        fill.reset();
        // Each filled index counts one change.
        ++definition.ChangeCounter;
    }
    // The raw pointers in fed_ pointed at fills released above.
    fed_.clear();
    return unique;
}

void TZEBBaseIndexManager::InsertRecordKeys(TZEBCursor& cursor) {
    // Only the shared copy is dropped and the generation stays, since the loop changes only
    // counters and root page numbers.
    ForgetSharedValues();
    for (std::int32_t i = 0; i < index_defs_.GetCount(); ++i) {
        TZEBIndexDef& definition = index_defs_[i];
        TZEBIndex& index = GetIndex(definition.ObjectID);
        index.InsertRecordKey(cursor);
        ++definition.ChangeCounter;
        // An insert can give the tree a new root page. The list's definition follows it.
        if (index.Definition().RootPageNo != definition.RootPageNo)
            definition.RootPageNo = index.Definition().RootPageNo;
    }
    // The record was stored before its keys, so stamps one epoch behind catch up.
    MarkMaintained(1);
    // The cursor's session has its temporary index pages applied after the keys change.
    SettleTemporaryPages(CursorSessionId(&cursor));
}

void TZEBBaseIndexManager::UpdateRecordKeys(TZEBCursor& cursor, bool delete_old) {
    ForgetSharedValues();
    for (std::int32_t i = 0; i < index_defs_.GetCount(); ++i) {
        TZEBIndexDef& definition = index_defs_[i];
        GetIndex(definition.ObjectID).UpdateRecordKey(cursor, delete_old);
        // Only a call with delete_old false counts as a change: counters and stamps move then and
        // not otherwise.
        if (!delete_old) ++definition.ChangeCounter;
    }
    if (!delete_old) MarkMaintained(1);
    // Applied whether or not delete_old was set.
    SettleTemporaryPages(CursorSessionId(&cursor));
}

void TZEBBaseIndexManager::DeleteRecordKeys(TZEBCursor& cursor, bool record_read) {
    const std::int32_t session = CursorSessionId(&cursor);
    // The caller has not read the record, so its stored values are loaded into the cursor's
    // buffer. The keys to delete then match the entries.
    if (!record_read) {
        TZEBRecordNavigation current;
        current.Mode = TZEBGetMode::Current;
        current.RecordId = cursor.CurrentRecordID;
        current.RecordBuffer = cursor.CurrentRecordBuffer;
        table_data_->RecordManager()->GetRecord(session, current);
        // Deleted meanwhile (by another connection): its keys went with it.
        if (current.Result != TZEBNavigationResult::Found) return;
    }
    ForgetSharedValues();
    for (std::int32_t i = 0; i < index_defs_.GetCount(); ++i) {
        TZEBIndexDef& definition = index_defs_[i];
        GetIndex(definition.ObjectID).DeleteRecordKey(cursor);
        ++definition.ChangeCounter;
    }
    // The keys go before the record change, so current stamps move ahead to the coming epoch.
    MarkMaintained(0);
    SettleTemporaryPages(session);
}

void TZEBBaseIndexManager::RefreshTemporaryIndexes(TZEBCursor& cursor, bool& rebuilt) {
    ForgetSharedCopy();
    rebuilt = false;
    // A rebuild that reaches this method again returns at once, with rebuilt left false.
    if (refreshing_) return;
    const std::int32_t session = CursorSessionId(&cursor);
    const std::uint64_t epoch = CurrentEpoch();
    for (std::int32_t i = 0; i < index_defs_.GetCount(); ++i) {
        TZEBIndexDef& definition = index_defs_[i];
        // Only the cursor session's own temporary indexes are refreshed.
        if (!definition.IsTemporary() || definition.SessionID != session) continue;
        auto stamp = stamps_.find(definition.ObjectID);
        // A stamp equal to the epoch means current. A missing stamp counts as stale here.
        if (stamp != stamps_.end() && stamp->second == epoch) continue;
        refreshing_ = true;
        // On failure the flag is cleared and the pages written so far are applied for the session.
        auto end_refresh = rtl::OnFailure([&] {
            refreshing_ = false;
            SettleTemporaryPages(session);
        });
        GetIndex(definition.ObjectID).RebuildIndex(&cursor);
        end_refresh.Dismiss();
        refreshing_ = false;
        // The rebuilt index matches the records as they are now, so its counter and stamp take the
        // present values.
        definition.ChangeCounter = table_data_->RecordManager()->GetChangeCounter();
        stamps_[definition.ObjectID] = epoch;
        rebuilt = true;
    }
    // Pages are applied once after all rebuilds, and only when at least one ran.
    if (rebuilt) SettleTemporaryPages(session);
}

bool TZEBBaseIndexManager::OnlyTemporaryIndexes() const {
    for (std::int32_t i = 0; i < index_defs_.GetCount(); ++i)
        if (!index_defs_[i].IsTemporary()) return false;
    // Also true for a table with no indexes.
    return true;
}

bool TZEBBaseIndexManager::IsTemporaryIndexStale(std::int32_t object_id) const {
    auto stamp = stamps_.find(object_id);
    // An index without a stamp is not reported stale here.
    return stamp != stamps_.end() && stamp->second != CurrentEpoch();
}

void TZEBBaseIndexManager::RenameFieldInIndexes(std::string_view old_name,
                                                std::string_view new_name) {
    ForgetSharedCopy();
    // Both sides are lower-cased, so a column matches whatever the case of the stored name. A
    // matching column is renamed in every index.
    const std::string old_lower = rtl::AnsiLowerCase(old_name);
    for (std::int32_t i = 0; i < index_defs_.GetCount(); ++i) {
        TZEBIndexDef& definition = index_defs_[i];
        for (std::int32_t c = 0; c < definition.GetColumnCount(); ++c) {
            TZEBIndexColumn& column = definition.GetColumn(c);
            if (rtl::AnsiLowerCase(column.FieldName) == old_lower)
                column.FieldName = std::string(new_name);
        }
    }
    // Open index objects keep copies of the old columns.
    open_indexes_.clear();
}

}  // namespace zeb
