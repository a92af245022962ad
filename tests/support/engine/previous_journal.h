#pragma once
// Rollback journals in the layout that builds wrote before journals named
// their database: a station may still hold a file cut in the middle of a
// commit with such a journal beside it. Both versions held one page a copy
// and left the word that now names the database 0:
//   header, 64 bytes: 0 "TORVANE-ROLLBACK", 16 u32 version, 20 u32 page
//     size, 24 i64 database start, 32 i64 position of page 0, 40 i64 size of
//     the database file before the commit, 48 i32 number of copies, 52 i32
//     ChangeCounter before the commit, 56 u32 0, 60 u32 CRC-32 of 0..59;
//   copies: i32 page number (-1: the file header), u32 byte count, u32 check
//     of the 8 bytes before it and the bytes, then the bytes. Version 1
//     checked with CRC-32 (start 0), version 2 with the journal checksum
//     started from the ChangeCounter times 0x9E3779B1.
//
//   testing_support::PreviousJournal journal;
//   if (testing_support::ReadJournal(files, path, journal)) {
//       testing_support::KeepFileSalt(journal, salt_the_file_shows);
//       files.SetContents(path, testing_support::WritePreviousJournal(journal, 2));
//   }

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/byte_order.h"
#include "engine/core/compression.h"
#include "engine/core/environment.h"
#include "engine/storage/disk/journal_checksum.h"
#include "engine/storage/disk/rollback_journal.h"

namespace testing_support {

struct PreviousJournal {
    struct Copy {
        std::int32_t page_no = 0;
        std::vector<std::uint8_t> bytes;
    };
    std::int32_t page_size = 0;
    std::int64_t database_start = 0;
    std::int64_t first_page = 0;
    std::int64_t file_size = 0;
    std::int32_t change_counter = 0;
    // One page (or the file header) a copy, in the order they are written.
    std::vector<Copy> copies;
};

// Builds from before journals named their database never drew the salt in
// the file's header: the copy of the header in their journal holds the salt
// the file shows, whatever this build's commit drew.
inline void KeepFileSalt(PreviousJournal& journal, std::uint32_t salt) {
    for (PreviousJournal::Copy& copy : journal.copies) {
        if (copy.page_no < 0 && copy.bytes.size() >= 48)
            zeb::StoreU32(copy.bytes.data() + 44, salt);
    }
}

// The journal's bytes in the layout of `version` (1 or 2).
inline std::vector<std::uint8_t> WritePreviousJournal(const PreviousJournal& journal,
                                                      std::uint32_t version) {
    std::vector<std::uint8_t> out(64, 0);
    std::memcpy(out.data(), "TORVANE-ROLLBACK", 16);
    zeb::StoreU32(out.data() + 16, version);
    zeb::StoreU32(out.data() + 20, static_cast<std::uint32_t>(journal.page_size));
    zeb::StoreI64(out.data() + 24, journal.database_start);
    zeb::StoreI64(out.data() + 32, journal.first_page);
    zeb::StoreI64(out.data() + 40, journal.file_size);
    zeb::StoreI32(out.data() + 48, static_cast<std::int32_t>(journal.copies.size()));
    zeb::StoreI32(out.data() + 52, journal.change_counter);
    zeb::StoreU32(out.data() + 60, zeb::CRC32(0, out.data(), 60));
    const std::uint32_t seed = static_cast<std::uint32_t>(journal.change_counter) * 0x9E3779B1u;
    for (const PreviousJournal::Copy& copy : journal.copies) {
        std::uint8_t head[12];
        zeb::StoreI32(head, copy.page_no);
        zeb::StoreU32(head + 4, static_cast<std::uint32_t>(copy.bytes.size()));
        const std::uint32_t check =
            version == 1 ? zeb::CRC32(zeb::CRC32(0, head, 8), copy.bytes.data(),
                                      static_cast<std::int64_t>(copy.bytes.size()))
                         : zeb::JournalChecksum(zeb::JournalChecksum(seed, head, 8),
                                                copy.bytes.data(), copy.bytes.size());
        zeb::StoreU32(head + 8, check);
        out.insert(out.end(), head, head + sizeof head);
        out.insert(out.end(), copy.bytes.begin(), copy.bytes.end());
    }
    return out;
}

// The header and copies of a complete journal of this build at `path`, a
// copy of neighbouring pages cut into pages; false when there is none or it
// is incomplete.
inline bool ReadJournal(zeb::TZEBFileSystem& files, const std::string& path,
                        PreviousJournal& journal) {
    zeb::TZEBRollbackJournal current(files, path);
    zeb::TZEBJournalHeader header;
    if (current.Open(false) != 0 || !current.Verify(header)) return false;
    journal = PreviousJournal{};
    journal.page_size = header.geometry.page_size;
    journal.database_start = header.geometry.database_start;
    journal.first_page = header.geometry.first_page;
    journal.file_size = header.file_size;
    journal.change_counter = header.change_counter;
    const auto page_size = static_cast<std::size_t>(header.geometry.page_size);
    current.WriteBack([&](std::int32_t page_no, const std::uint8_t* bytes, std::size_t count) {
        if (page_no < 0) {
            journal.copies.push_back({page_no, {bytes, bytes + count}});
            return;
        }
        for (std::size_t at = 0; at < count; at += page_size) {
            journal.copies.push_back({page_no + static_cast<std::int32_t>(at / page_size),
                                      {bytes + at, bytes + at + page_size}});
        }
    });
    return true;
}

}  // namespace testing_support
