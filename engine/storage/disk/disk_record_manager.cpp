/*
 * Stores one table's fixed-size records on record pages through a page manager, and keeps a page
 * index that maps each record page to the number of records it holds; that index drives record
 * numbering, page-to-page steps and edge reads. The field manager converts records between the
 * caller's buffer form and the stored form through the scratch buffer work_, unless
 * SameFormAsBuffer says the two forms coincide. Inserts reuse state from the previous call: an
 * append run, or a free-slot hint. Deletes reuse a last-removed hint. Each of these holds only for
 * the session and the Epoch value it was stamped with. An append run puts records on a page before
 * the index counts them, so most reading and numbering methods call SettleAppend first.
 * SetRecordSizes must succeed before record work, which CheckSizes enforces.
 */
#include "engine/storage/disk/disk_record_manager.h"

#include <cstring>
#include <exception>
#include <utility>

#include "engine/core/byte_order.h"
#include "engine/core/error_codes.h"
#include "engine/core/zeb_exception.h"
#include "engine/core/zeb_stream.h"
#include "engine/storage/disk/database_file_format.h"
#include "engine/storage/disk/disk_page_manager.h"
#include "engine/storage/pages/record_page.h"
#include "engine/storage/tables/field_manager.h"
#include "platform/rtl/exceptions.h"

namespace zeb {

namespace {

// Page type that GetPage and NewPage are asked for whenever a page must already be, or become, a
// record page.
constexpr auto kRecordPageType = static_cast<std::uint16_t>(TZEBPageType::TableRecord);
// Highest write counter a live page can carry.
constexpr std::int32_t kHighestLiveWriteCounter = 0x7FFFFFFD;

}  // namespace

// disk_page_manager_ is null when the page manager is not a disk page manager.
// IsValidRecordPageSkipped then never skips the checks.
TZEBDiskRecordManager::TZEBDiskRecordManager(TZEBPageManager& page_manager,
                                             TZEBBaseFieldManager& field_manager,
                                             std::int32_t table_id)
    : page_manager_(page_manager),
      disk_page_manager_(dynamic_cast<TZEBDiskPageManager*>(&page_manager)),
      field_manager_(field_manager),
      page_index_(page_manager),
      table_id_(table_id) {}

TZEBDiskRecordManager::~TZEBDiskRecordManager() = default;

// RecordsPerPage decides how many stored records fit in the page's data area. When none fit, the
// call throws before any member changes, so the earlier sizes stay in force. On success, the
// record count and change counter restart at 0. The page index learns the same per-page capacity.
void TZEBDiskRecordManager::SetRecordSizes(std::int32_t record_size, std::int32_t stored_size,
                                           std::int32_t /*field_count*/) {
    const std::int32_t n = RecordsPerPage(page_manager_.GetDataSize(), stored_size);
    if (n <= 0) {
        throw EZEBException(storage_error::kRecordTooLargeForPage);
    }
    SetRecordBufferSize(record_size);
    stored_size_ = stored_size;
    records_per_page_ = n;
    // work_ is the scratch buffer for one stored record, used by every conversion to and from the
    // caller's buffer form.
    work_.assign(static_cast<std::size_t>(stored_size), 0);
    page_index_.SetRecordsPerPage(n);
    record_count_ = 0;
    SetChangeCounter(0);
}

// Guards record work until SetRecordSizes has stored a positive records-per-page value; that
// method stores no other kind.
void TZEBDiskRecordManager::CheckSizes() const {
    if (records_per_page_ <= 0) {
        throw EZEBException(storage_error::kRecordPageCountInvalid);
    }
}

// A page passes when its write counter lies in 0..kHighestLiveWriteCounter, its type is the record
// page type and it belongs to this table. The checks are waived when IsValidRecordPageSkipped says
// so.
bool TZEBDiskRecordManager::IsValidRecordPage(const TZEBPage& page) const {
    if (IsValidRecordPageSkipped()) return true;
    return page.GetWriteCounter() >= 0 && page.GetWriteCounter() <= kHighestLiveWriteCounter &&
           page.GetPageType() == kRecordPageType && page.GetTableId() == table_id_;
}

bool TZEBDiskRecordManager::IsLiveRecordPage(const TZEBPage& page) const {
    if (!IsValidRecordPage(page)) return false;
    // The session's own changed copy is what it reads, whatever the file
    // holds there until its commit: a page it took again after a freeing
    // still carries the freed mark in the file.
    if (!page_manager_.IsMultiUser() || page.modified) return true;
    // A refresh keeps the cached copy of a page that another connection freed
    // (its stored counter carries the freed mark), so the mark is read here.
    std::int32_t stored = 0;
    // When the stored counter cannot be read, the cached copy is trusted as live.
    if (!page_manager_.ReadStoredWriteCounter(page.GetPageNo(), stored)) return true;
    // A freed mark in the file makes the page dead for this session, unless record page checks are
    // skipped.
    return stored != kFreedPageWriteCounter || IsValidRecordPageSkipped();
}

// Checks are skipped in two cases: the free space manager asks for it, or the file header version
// is older than kLowestCurrentVersion.
bool TZEBDiskRecordManager::IsValidRecordPageSkipped() const {
    if (TZEBDiskPageManager* disk = disk_page_manager_) {
        if (disk->FreeSpaceManager() && disk->FreeSpaceManager()->SkipRecordPageCheck()) {
            return true;
        }
        if (disk->GetHeader().Version < kLowestCurrentVersion) return true;
    }
    return false;
}

// Settles any earlier run, then starts a run for this session with no page yet and a count of 0,
// stamped with the current epoch.
void TZEBDiskRecordManager::BeginAppend(std::int32_t session) {
    SettleAppend();
    append_ = {session, Epoch().Value(), -1, 0};
}

void TZEBDiskRecordManager::EndAppend() {
    SettleAppend();
}

// Takes the run out of append_, leaving it empty, then adds its count to the index. A run without
// a page, or one stamped with an older epoch, is dropped without touching the index.
void TZEBDiskRecordManager::EnterAppendPage() {
    const AppendRun run = std::exchange(append_, AppendRun{});
    if (run.page_no < 0 || run.epoch != Epoch().Value()) return;
    page_index_.AddRecords(run.session, run.page_no, run.count);
}

// A run keeps filling one page through GetPage until records_per_page_ records are on it. Only
// then does the page's count reach the index, and a fresh page is started. Example: with 10 per
// page, the 11th append adds (page, 10) to the index and opens a new page.
void TZEBDiskRecordManager::AppendRecord(std::int32_t session, const void* record_buffer,
                                         TZEBRecordID& record_id) {
    TZEBPage* raw = nullptr;
    if (append_.page_no >= 0 && append_.count < records_per_page_) {
        raw = page_manager_.GetPage(session, append_.page_no, kRecordPageType, true);
    } else {
        if (append_.page_no >= 0) {
            // Off until the full page is in the map: a failure there ends the load.
            const AppendRun full = std::exchange(append_, AppendRun{});
            // append_ is empty while AddRecords runs, so a throw leaves no run behind. On success,
            // the run comes back with no page, so NewPage is reached next.
            page_index_.AddRecords(session, full.page_no, full.count);
            append_ = full;
            append_.page_no = -1;
        }
        raw = page_manager_.NewPage(session, kRecordPageType);
        // A new page is tagged with this table's id; IsValidRecordPage and RebuildPageIndex test
        // that id.
        raw->SetTableId(table_id_);
        append_.page_no = raw->GetPageNo();
        append_.count = 0;
    }
    TZEBHeldPage page(page_manager_, raw);
    TZEBSmallRecordPage records(*page, stored_size_, records_per_page_);
    field_manager_.RecordBufferToData(record_buffer, work_.data());
    record_id = records.AddRecord(work_.data());
    ++append_.count;
    ++record_count_;
    NoteChange();
    // Stamped after NoteChange, so the run matches the epoch value that the next InsertRecord
    // compares against.
    append_.epoch = Epoch().Value();
}

// The index walk collects the whole page chain before any page is removed. Then the tree is
// emptied and the record count drops to 0.
void TZEBDiskRecordManager::EmptyTable(std::int32_t session) {
    SettleAppend();
    std::int32_t page_no = 0;
    if (page_index_.GetFirstPage(session, page_no)) {
        std::vector<std::int32_t> pages{page_no};
        std::int32_t next = 0;
        while (page_index_.GetNextPage(session, pages.back(), next)) pages.push_back(next);
        for (const std::int32_t p : pages) page_manager_.RemovePage(session, p);
    }
    page_index_.EmptyTree(session);
    record_count_ = 0;
    // Not reset to 0: another connection that cached pages at counter value
    // c would see c again after a refill and trust its stale pages.
    NoteChange();
}

// Never throws. Any exception is turned into last_error_code_ and last_error_message_, and the
// call returns false; both fields are cleared on entry.
bool TZEBDiskRecordManager::InsertRecord(std::int32_t session, const void* record_buffer,
                                         TZEBRecordID& record_id) {
    last_error_code_ = 0;
    last_error_message_.clear();
    try {
        CheckSizes();
        // A run of this same session and epoch takes the record. A run of another session, or one
        // stamped with an older epoch, is settled, and the record goes through the normal path.
        if (append_.session >= 0) {
            if (append_.session == session && append_.epoch == Epoch().Value()) {
                AppendRecord(session, record_buffer, record_id);
                return true;
            }
            SettleAppend();
        }
        TZEBPage* raw = nullptr;
        std::int32_t page_no = 0;
        TZEBBTreePageIndex::Place place;
        // The hint is taken out of free_slot_ first, so a throw during the insert leaves no hint.
        // Each success stores a new hint.
        const FreeSlotHint hint = std::exchange(free_slot_, FreeSlotHint{});
        const bool hint_holds = hint.session == session && hint.epoch == Epoch().Value();
        bool others_full = false;
        // Page choice, in order: the hinted page with its index place; an index search for a page
        // with room, skipped when the hint says no other page has room; otherwise a new page.
        if (hint_holds && hint.page_no >= 0) {
            page_no = hint.page_no;
            place = hint.place;
            others_full = hint.others_full;
            raw = page_manager_.GetPage(session, page_no, kRecordPageType, true);
        } else if (!(hint_holds && hint.others_full) &&
                   page_index_.FindPageWithFreeSlot(session, page_no, &place)) {
            raw = page_manager_.GetPage(session, page_no, kRecordPageType, true);
        } else {
            raw = page_manager_.NewPage(session, kRecordPageType);
            raw->SetTableId(table_id_);
            others_full = true;
        }
        TZEBHeldPage page(page_manager_, raw);
        TZEBSmallRecordPage records(*page, stored_size_, records_per_page_);
        field_manager_.RecordBufferToData(record_buffer, work_.data());
        record_id = records.AddRecord(work_.data());
        // A new page has no place yet and enters the map here.
        const std::int32_t on_page = page_index_.AddRecordAt(session, page->GetPageNo(), place);
        ++record_count_;
        NoteChange();
        // Example: with 10 per page and on_page 7, the next insert of this session goes straight
        // to this page and its place. With on_page 10 and others_full true, the hint sends the
        // next insert to a new page.
        if (on_page < records_per_page_) {
            free_slot_ = {session, Epoch().Value(), page->GetPageNo(), place, others_full};
        } else if (others_full) {
            // Only this session's inserts since a search found no room: the
            // next record needs a new page, and a search would find none.
            free_slot_ = {session, Epoch().Value(), -1, {}, true};
        }
        return true;
    } catch (const EZEBException& e) {
        last_error_code_ = e.NativeError();
        last_error_message_ = e.Message();
    } catch (const rtl::Exception& e) {
        last_error_code_ = 0;
        last_error_message_ = e.Message();
    } catch (const std::exception& e) {
        last_error_code_ = 0;
        last_error_message_ = e.what();
    }
    return false;
}

// Rewrites the record in its slot on the page named by record_id.Number. The page's record count
// does not change, so the index is left alone. When the page refuses the id, the call returns
// false and NoteChange is not called.
bool TZEBDiskRecordManager::UpdateRecord(std::int32_t session, const void* record_buffer,
                                         const TZEBRecordID& record_id) {
    CheckSizes();
    TZEBHeldPage page(page_manager_,
                      page_manager_.GetPage(session, record_id.Number, kRecordPageType, true));
    TZEBSmallRecordPage records(*page, stored_size_, records_per_page_);
    field_manager_.RecordBufferToData(record_buffer, work_.data());
    if (!records.UpdateRecord(work_.data(), record_id)) return false;
    NoteChange();
    return true;
}

bool TZEBDiskRecordManager::DeleteRecord(std::int32_t session, const TZEBRecordID& record_id) {
    SettleAppend();
    CheckSizes();
    TZEBHeldPage page(page_manager_,
                      page_manager_.GetPage(session, record_id.Number, kRecordPageType, true));
    TZEBSmallRecordPage records(*page, stored_size_, records_per_page_);
    // The map is changed first: when it refuses (a damaged map), the page
    // and the counters stay as they were.
    TZEBRecordID id = record_id;
    // Out-of-range or empty slots are refused before the index or the page is touched.
    if (id.Slot >= static_cast<std::uint32_t>(records_per_page_) || !records.IsSlotUsed(id.Slot)) {
        return false;
    }
    const std::int32_t left = records.GetRecordCount() - 1;
    const FreeSlotHint hint = std::exchange(last_removed_, FreeSlotHint{});
    TZEBBTreePageIndex::Place place = hint.place;
    // The place from the last delete is reused only when it came from this session, this epoch and
    // this page, and SetAmountAt accepts it. Otherwise RemoveRecord finds the place itself and
    // hands it back.
    if (hint.session != session || hint.epoch != Epoch().Value() ||
        hint.page_no != record_id.Number ||
        !page_index_.SetAmountAt(session, record_id.Number, left, place)) {
        page_index_.RemoveRecord(session, record_id.Number, left, &place);
    }
    records.DeleteRecord(id);
    --record_count_;
    NoteChange();
    // The hint is kept only while the page still holds records. A page that becomes empty leaves
    // the index and the file.
    if (left > 0) last_removed_ = {session, Epoch().Value(), record_id.Number, place};
    // The use count is dropped before RemovePage, so the page is not held while it is removed.
    // This removal keeps the rule that every page in the index holds a record.
    page.Release();
    if (left == 0) page_manager_.RemovePage(session, record_id.Number);
    return true;
}

// Maps the three-way comparison of the ids onto -1, 0 or 1.
int TZEBDiskRecordManager::CompareRecordIds(const TZEBRecordID& first, const TZEBRecordID& second) {
    const auto c = first <=> second;
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

std::int64_t TZEBDiskRecordManager::GetApproxRecNo(std::int32_t /*session*/,
                                                   const TZEBRecordID& /*record_id*/) {
    // The estimate ignores the id: with 1000 records it answers 500 for any record.
    return record_count_ / 2;
}

// With a null buffer, nothing is read and nothing is thrown, even for a missing record. Otherwise
// the stored form goes through work_. Each caller passes its own error code, so the failing call
// site can be told apart.
void TZEBDiskRecordManager::ReadInto(const TZEBSmallRecordPage& page, const TZEBRecordID& record_id,
                                     void* record_buffer, std::int32_t error_code) {
    if (!record_buffer) return;
    if (!page.ReadRecord(record_id, work_.data())) {
        throw EZEBException(error_code, "Record not found");
    }
    field_manager_.RecordDataToBuffer(work_.data(), record_buffer);
}

// Also clears Bof and Eof, so the next step starts from this record and not from an edge.
void TZEBDiskRecordManager::Found(TZEBRecordNavigation& navigation, const TZEBRecordID& record_id) {
    navigation.RecordId = record_id;
    navigation.Result = TZEBNavigationResult::Found;
    navigation.Bof = false;
    navigation.Eof = false;
}

// Leaves Result as Missing when the index has no page, or when its first or last page is no longer
// a live record page. The page is fetched as any type, and IsLiveRecordPage does the check instead
// of GetPage.
void TZEBDiskRecordManager::ReadFromEdge(std::int32_t session, TZEBRecordNavigation& navigation,
                                         bool first) {
    navigation.Result = TZEBNavigationResult::Missing;
    std::int32_t page_no = 0;
    const bool has_page = first ? page_index_.GetFirstPage(session, page_no)
                                : page_index_.GetLastPage(session, page_no);
    if (!has_page) return;
    TZEBHeldPage page(page_manager_, page_manager_.GetPage(session, page_no, kAnyPageType, true));
    if (!IsLiveRecordPage(*page)) return;
    TZEBSmallRecordPage records(*page, stored_size_, records_per_page_);
    TZEBRecordID id;
    if (first) {
        records.First(id);
    } else {
        records.Last(id);
    }
    ReadInto(records, id, navigation.RecordBuffer, first ? 20143 : 20144);
    Found(navigation, id);
}

void TZEBDiskRecordManager::ReadCurrent(TZEBPage& page, TZEBRecordNavigation& navigation) {
    navigation.Result = TZEBNavigationResult::Missing;
    if (!IsLiveRecordPage(page)) return;
    TZEBSmallRecordPage records(page, stored_size_, records_per_page_);
    const TZEBRecordID id = navigation.RecordId;
    // A slot outside the page, or one emptied since, leaves the result Missing.
    if (id.Slot >= static_cast<std::uint32_t>(records_per_page_) || !records.IsSlotUsed(id.Slot)) {
        return;
    }
    ReadInto(records, id, navigation.RecordBuffer, 20145);
    Found(navigation, id);
}

bool TZEBDiskRecordManager::HasNeighbour(std::int32_t session, const TZEBRecordID& from,
                                         bool forward) {
    SettleAppend();
    // With no records there is no neighbour. This test also comes before CheckSizes, so an empty
    // table answers without needing sizes.
    if (record_count_ == 0) return false;
    CheckSizes();
    const std::int32_t page_no = from.Number;
    {
        TZEBHeldPage page(page_manager_,
                          page_manager_.GetPage(session, page_no, kAnyPageType, true));
        // A page freed or reused underneath: the step's own ways.
        if (!IsLiveRecordPage(*page)) {
            // Released before the base class steps, so that path does not find this page still
            // held.
            page.Release();
            return TZEBBaseRecordManager::HasNeighbour(session, from, forward);
        }
        TZEBSmallRecordPage records(*page, stored_size_, records_per_page_);
        TZEBRecordID id = from;
        if (forward ? records.Next(id) : records.Prior(id)) return true;
    }
    // Every page the map holds holds a record.
    return forward ? page_index_.HasPageAfter(session, page_no)
                   : page_index_.HasPageBefore(session, page_no);
}

// Reads the record at id into record_buffer and reports whether a record lies after it. Returns
// false when the table is empty, the page is not live or the slot is not used.
bool TZEBDiskRecordManager::ReadWithNeighbours(std::int32_t session, const TZEBRecordID& id,
                                               void* record_buffer, bool& next, bool& prior) {
    SettleAppend();
    if (record_count_ == 0) return false;
    CheckSizes();
    const std::int32_t page_no = id.Number;
    bool next_on_page = false;
    bool prior_on_page = false;
    {
        TZEBHeldPage page(page_manager_,
                          page_manager_.GetPage(session, page_no, kAnyPageType, true));
        if (!IsLiveRecordPage(*page)) return false;
        TZEBSmallRecordPage records(*page, stored_size_, records_per_page_);
        if (id.Slot >= static_cast<std::uint32_t>(records_per_page_) ||
            !records.IsSlotUsed(id.Slot)) {
            return false;
        }
        ReadInto(records, id, record_buffer, 20145);
        TZEBRecordID step = id;
        next_on_page = records.Next(step);
        step = id;
        prior_on_page = records.Prior(step);
    }
    // Every page the map holds holds a record.
    next = next_on_page || page_index_.HasPageAfter(session, page_no);
    prior = next && (prior_on_page || page_index_.HasPageBefore(session, page_no));
    return true;
}

// Bof and Eof mark a position before the first or past the last record. From Bof, Next reads the
// first record and Prior answers Bof. From Eof, Prior reads the last record and Next answers Eof.
// From either edge, Current answers Missing.
void TZEBDiskRecordManager::GetRecord(std::int32_t session, TZEBRecordNavigation& navigation) {
    SettleAppend();
    if (record_count_ == 0) {
        navigation.Result = TZEBNavigationResult::Eof;
        return;
    }
    CheckSizes();
    const TZEBGetMode mode = navigation.Mode;
    if (navigation.Bof) {
        if (mode == TZEBGetMode::Current) {
            navigation.Result = TZEBNavigationResult::Missing;
        } else if (mode == TZEBGetMode::Next) {
            ReadFromEdge(session, navigation, true);
        } else {
            navigation.Result = TZEBNavigationResult::Bof;
        }
        return;
    }
    if (navigation.Eof) {
        if (mode == TZEBGetMode::Current) {
            navigation.Result = TZEBNavigationResult::Missing;
        } else if (mode == TZEBGetMode::Next) {
            navigation.Result = TZEBNavigationResult::Eof;
        } else {
            ReadFromEdge(session, navigation, false);
        }
        return;
    }

    const std::int32_t page_no = navigation.RecordId.Number;
    if (mode == TZEBGetMode::Current) {
        // Reading one record fetches no other page, so a clean cached page
        // needs no use count and no release around it.
        if (TZEBPage* cached = page_manager_.PeekCleanPage(session, page_no)) {
            ReadCurrent(*cached, navigation);
            return;
        }
        TZEBHeldPage page(page_manager_,
                          page_manager_.GetPage(session, page_no, kAnyPageType, true));
        ReadCurrent(*page, navigation);
        return;
    }
    // Next and Prior keep this page held while they step within it. It is released before any
    // other page is fetched.
    TZEBHeldPage page(page_manager_, page_manager_.GetPage(session, page_no, kAnyPageType, true));
    const bool valid = IsLiveRecordPage(*page);
    if (mode == TZEBGetMode::Next) {
        // A page freed or reused underneath ends the scan as at EOF.
        navigation.Result = TZEBNavigationResult::Eof;
        if (!valid) return;
        TZEBSmallRecordPage records(*page, stored_size_, records_per_page_);
        TZEBRecordID id = navigation.RecordId;
        if (records.Next(id)) {
            ReadInto(records, id, navigation.RecordBuffer, 20145);
            Found(navigation, id);
            return;
        }
        page.Release();
        std::int32_t next_no = 0;
        // Page numbers must rise in index order. A neighbour that does not rise would repeat pages
        // forever, so it is rejected by a throw.
        if (!page_index_.GetPageAfter(session, page_no, next_no)) return;
        // Guards against a damaged map that leads back: a scan must end.
        if (next_no <= page_no) throw EZEBException(storage_error::kRecordNotFound);
        TZEBHeldPage next(page_manager_,
                          page_manager_.GetPage(session, next_no, kRecordPageType, true));
        TZEBSmallRecordPage next_records(*next, stored_size_, records_per_page_);
        next_records.First(id);
        ReadInto(next_records, id, navigation.RecordBuffer, 20146);
        Found(navigation, id);
        return;
    }
    // Prior.
    if (!valid) {
        page.Release();
        ReadFromEdge(session, navigation, false);
        return;
    }
    navigation.Result = TZEBNavigationResult::Bof;
    TZEBSmallRecordPage records(*page, stored_size_, records_per_page_);
    TZEBRecordID id = navigation.RecordId;
    if (records.Prior(id)) {
        ReadInto(records, id, navigation.RecordBuffer, 20147);
        Found(navigation, id);
        return;
    }
    page.Release();
    std::int32_t prior_no = 0;
    if (!page_index_.GetPageBefore(session, page_no, prior_no)) return;
    if (prior_no >= page_no) throw EZEBException(storage_error::kRecordPageNotFound);
    TZEBHeldPage prior(page_manager_,
                       page_manager_.GetPage(session, prior_no, kRecordPageType, true));
    TZEBSmallRecordPage prior_records(*prior, stored_size_, records_per_page_);
    prior_records.Last(id);
    ReadInto(prior_records, id, navigation.RecordBuffer, 20148);
    Found(navigation, id);
}

// When the stored form equals the buffer form and the sizes match, records can be copied straight
// into the caller's rows without the work_ conversion.
bool TZEBDiskRecordManager::SameFormAsBuffer() const {
    return stored_size_ == GetRecordBufferSize() && field_manager_.StoredFormIsBufferForm();
}

void TZEBDiskRecordManager::ReadRunRecord(const TZEBSmallRecordPage& page,
                                          const TZEBRecordID& record_id, void* record_buffer,
                                          bool same_form) {
    if (!same_form) {
        ReadInto(page, record_id, record_buffer, 20145);
        return;
    }
    if (!page.ReadRecord(record_id, record_buffer)) throw EZEBException(20145, "Record not found");
}

// Reads records in the order of ids, writing row i at out + i * stride, and returns how many were
// read before the first failure. Each run of consecutive ids on one page fetches that page once.
// Example: ids on pages 5, 5, 7 fetch two pages; if page 7 is not live, the result is 2.
std::int32_t TZEBDiskRecordManager::ReadRecords(std::int32_t session, const TZEBRecordID* ids,
                                                std::int32_t count, std::uint8_t* out,
                                                std::int32_t stride) {
    if (record_count_ == 0 || count <= 0) return 0;
    CheckSizes();
    const bool same_form = SameFormAsBuffer();
    std::int32_t read = 0;
    while (read < count) {
        const std::int32_t page_no = ids[read].Number;
        TZEBHeldPage page(page_manager_,
                          page_manager_.GetPage(session, page_no, kAnyPageType, true));
        if (!IsLiveRecordPage(*page)) return read;
        TZEBSmallRecordPage records(*page, stored_size_, records_per_page_);
        for (; read < count && ids[read].Number == page_no; ++read) {
            const std::uint32_t slot = ids[read].Slot;
            if (slot >= static_cast<std::uint32_t>(records_per_page_) || !records.IsSlotUsed(slot))
                return read;
            ReadRunRecord(records, ids[read], out + static_cast<std::ptrdiff_t>(read) * stride,
                          same_form);
        }
    }
    return read;
}

// Reads up to max records after or before from, but not from itself, into ids and the rows of out.
// It follows the index from page to page and stops at the table's edge or at a page that is not
// live. The count read is returned.
std::int32_t TZEBDiskRecordManager::ReadRecordRun(std::int32_t session, const TZEBRecordID& from,
                                                  bool forward, std::int32_t max, TZEBRecordID* ids,
                                                  std::uint8_t* out, std::int32_t stride) {
    SettleAppend();
    if (record_count_ == 0 || max <= 0) return 0;
    CheckSizes();
    const bool same_form = SameFormAsBuffer();
    std::int32_t read = 0;
    TZEBRecordID id = from;
    std::int32_t page_no = from.Number;
    bool first_page = true;
    while (read < max) {
        if (!first_page) {
            std::int32_t neighbour = 0;
            const bool more = forward ? page_index_.GetPageAfter(session, page_no, neighbour)
                                      : page_index_.GetPageBefore(session, page_no, neighbour);
            if (!more) break;
            // A damaged map that leads back would never end the run.
            if (forward ? neighbour <= page_no : neighbour >= page_no) break;
            page_no = neighbour;
        }
        TZEBHeldPage page(page_manager_,
                          page_manager_.GetPage(session, page_no, kAnyPageType, true));
        if (!IsLiveRecordPage(*page)) break;
        TZEBSmallRecordPage records(*page, stored_size_, records_per_page_);
        if (first_page) {
            first_page = false;
        } else if (forward) {
            records.First(id);
        } else {
            records.Last(id);
        }
        // On the first page, id still equals from and is skipped. On later pages, id comes from
        // First or Last and always differs from from, because the page numbers differ.
        bool take = id != from;
        while (read < max) {
            if (take) {
                ReadRunRecord(records, id, out + static_cast<std::ptrdiff_t>(read) * stride,
                              same_form);
                ids[read++] = id;
            }
            take = true;
            if (!(forward ? records.Next(id) : records.Prior(id))) break;
        }
    }
    return read;
}

// record_no is one-based. The index gets record_no - 1 and answers a page plus an ordinal on that
// page, which the page turns into a record id.
void TZEBDiskRecordManager::SetRecNo(std::int32_t session, TZEBRecordID& record_id,
                                     std::int64_t record_no) {
    SettleAppend();
    CheckSizes();
    std::int32_t page_no = 0;
    std::int32_t ordinal = 0;
    page_index_.RecNoToPage(session, page_no, ordinal, record_no - 1);
    TZEBHeldPage page(page_manager_,
                      page_manager_.GetPage(session, page_no, kRecordPageType, true));
    TZEBSmallRecordPage records(*page, stored_size_, records_per_page_);
    records.GetByOrdinal(ordinal, record_id);
}

// Counts the records ahead of this one on its page and hands that count to the index. The +1 turns
// the index's answer into the one-based numbering SetRecNo takes.
std::int64_t TZEBDiskRecordManager::GetRecNo(std::int32_t session, const TZEBRecordID& record_id) {
    SettleAppend();
    CheckSizes();
    std::int32_t before = 0;
    {
        TZEBHeldPage page(page_manager_,
                          page_manager_.GetPage(session, record_id.Number, kRecordPageType, true));
        TZEBSmallRecordPage records(*page, stored_size_, records_per_page_);
        before = records.CountBefore(record_id);
    }
    std::int64_t record_no = 0;
    page_index_.PageToRecNo(session, record_id.Number, record_no, before);
    return record_no + 1;
}

// A bound on record positions derived from the last page number, not a record count. Example: last
// page 9 with 20 per page gives 200. An empty index gives 1.
std::int64_t TZEBDiskRecordManager::PhysicalUpperBound(std::int32_t session) {
    SettleAppend();
    std::int32_t last = 0;
    if (!page_index_.GetLastPage(session, last)) return 1;
    return (static_cast<std::int64_t>(last) + 1) * records_per_page_;
}

void TZEBDiskRecordManager::CheckRecordCount(std::int32_t session) {
    SettleAppend();
    page_index_.CheckRecordCount(session, record_count_);
}

// Rebuilds the index and the record count by scanning every page number from 1 up to the page
// count. Free-space map pages are skipped. So are pages of other tables and pages failing
// IsValidRecordPage. Pages carrying the freed mark in a current-version file are skipped, as are
// pages the free space manager reports unused.
void TZEBDiskRecordManager::RebuildPageIndex(std::int32_t session) {
    SettleAppend();
    CheckSizes();
    page_index_.CreateTree(session);
    record_count_ = 0;
    auto* disk = dynamic_cast<TZEBDiskPageManager*>(&page_manager_);
    const std::int32_t page_count = page_manager_.GetPageCount();
    for (std::int32_t page_no = 1; page_no < page_count; ++page_no) {
        if (disk && disk->FreeSpaceManager() && disk->FreeSpaceManager()->IsMapPage(page_no)) {
            continue;
        }
        std::int32_t count = 0;
        try {
            TZEBHeldPage page(page_manager_,
                              page_manager_.GetPage(session, page_no, kRecordPageType, true));
            if (page->GetTableId() != table_id_ || !IsValidRecordPage(*page)) continue;
            // Also while page checks are skipped: a page freed since, and
            // not written again, still holds the records it had before.
            if (page->GetWriteCounter() == kFreedPageWriteCounter && disk &&
                disk->GetHeader().Version >= kLowestCurrentVersion) {
                continue;
            }
            if (disk && disk->FreeSpaceManager() &&
                !disk->FreeSpaceManager()->IsPageUsed(page_no)) {
                continue;
            }
            count = TZEBSmallRecordPage(*page, stored_size_, records_per_page_).GetRecordCount();
        } catch (const EZEBException&) {
            // Pages of other kinds and pages that cannot be read are no record pages.
            continue;
        }
        // Empty record pages stay out of the index, keeping the rule that every page in the index
        // holds a record.
        if (count > 0) {
            page_index_.AddRecords(session, page_no, count);
            record_count_ += count;
        }
    }
    NoteChange();
}

void TZEBDiskRecordManager::CreatePageIndex() {
    page_index_.CreateTree(kSystemSessionId);
}

// Empties the table through the index first, while the tree still exists, and only then deletes
// the tree.
void TZEBDiskRecordManager::DropRecords(std::int32_t session) {
    EmptyTable(session);
    page_index_.DeleteTree(session);
}

// The root page number is 4 bytes in the byte order of LoadI32/StoreI32. 20164 is the error code
// the stream helpers report on a short read or write.
void TZEBDiskRecordManager::LoadIndexRoot(rtl::TStream& stream) {
    std::uint8_t bytes[4];
    ReadStreamBuffer(bytes, 4, stream, 20164);
    page_index_.SetRootPageNo(LoadI32(bytes));
}

void TZEBDiskRecordManager::SaveIndexRoot(rtl::TStream& stream) const {
    std::uint8_t bytes[4];
    StoreI32(bytes, page_index_.GetRootPageNo());
    WriteStreamBuffer(bytes, 4, stream, 20164);
}

void TZEBDiskRecordManager::LoadState(const void* buffer, std::int32_t buffer_size,
                                      std::int32_t& position) {
    // The test is written as a subtraction so that a position near the top of the int32 range
    // cannot overflow. Nothing is read unless 8 bytes remain.
    if (position < 0 || buffer_size - position < 8) {
        throw EZEBException(storage_error::kTableStateInvalid);
    }
    const auto* p = static_cast<const std::uint8_t*>(buffer) + position;
    // The layout is the change counter, then the record count, both as 32-bit values. The position
    // advances past both, so the next part of the state can follow.
    SetChangeCounter(LoadI32(p));
    record_count_ = LoadI32(p + 4);
    position += 8;
}

void TZEBDiskRecordManager::SaveState(void* buffer, std::int32_t buffer_size,
                                      std::int32_t& position) const {
    if (position < 0 || buffer_size - position < 8) {
        throw EZEBException(storage_error::kTableStateInvalid);
    }
    auto* p = static_cast<std::uint8_t*>(buffer) + position;
    StoreI32(p, change_counter_);
    // record_count_ is narrowed to 32 bits to fit the 8-byte layout that LoadState reads back.
    StoreI32(p + 4, static_cast<std::int32_t>(record_count_));
    position += 8;
}

}  // namespace zeb
