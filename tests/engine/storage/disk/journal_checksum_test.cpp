#include "engine/storage/disk/journal_checksum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/core/byte_order.h"
#include "engine/core/compression.h"
#include "engine/storage/disk/database_file_format.h"
#include "engine/storage/disk/rollback_journal.h"
#include "tests/support/engine/fake_environment.h"

namespace zeb {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(JournalChecksum, IsCastagnoliAndAgreesWithTheTableOnEveryLength) {
    const std::string check = "123456789";
    EXPECT_EQ(CRC32C(reinterpret_cast<const std::uint8_t*>(check.data()), check.size()),
              0xE3069283u);
    std::mt19937 random(7);
    Bytes bytes(3 * 4096 + 77);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    // Lengths around the blocks of 1 KiB and the groups of four, offsets
    // that leave the words unaligned.
    for (const std::size_t size : {0u, 1u, 7u, 8u, 9u, 1023u, 1024u, 1025u, 4095u, 4096u, 4097u,
                                   4096u + 76u, 8192u, 3u * 4096u + 12u}) {
        for (const std::size_t offset : {0u, 1u, 5u}) {
            for (const std::uint32_t seed : {0u, 1u, 0x9E3779B1u}) {
                EXPECT_EQ(JournalChecksum(seed, bytes.data() + offset, size),
                          JournalChecksumPortable(seed, bytes.data() + offset, size))
                    << size << " at " << offset;
                // A copy's check: its 8-byte head, then its bytes.
                const std::uint8_t* head = bytes.data() + 3 * 4096 + 64;
                EXPECT_EQ(JournalChecksumAfterHead(seed, head, bytes.data() + offset, size),
                          JournalChecksumPortable(JournalChecksumPortable(seed, head, 8),
                                                  bytes.data() + offset, size))
                    << size << " at " << offset;
            }
        }
    }
}

TEST(JournalChecksum, ChangesWithAnyByteAndWithTheSeed) {
    std::mt19937 random(11);
    Bytes page(4096);
    for (auto& b : page) b = static_cast<std::uint8_t>(random());
    const std::uint32_t sum = JournalChecksum(5, page.data(), page.size());
    EXPECT_NE(JournalChecksum(6, page.data(), page.size()), sum);
    // Every byte, in every block, and two blocks swapped.
    for (std::size_t at = 0; at < page.size(); ++at) {
        page[at] ^= 0x01;
        ASSERT_NE(JournalChecksum(5, page.data(), page.size()), sum) << at;
        page[at] ^= 0x01;
    }
    Bytes swapped(page);
    std::swap_ranges(swapped.begin(), swapped.begin() + 1024, swapped.begin() + 1024);
    EXPECT_NE(JournalChecksum(5, swapped.data(), swapped.size()), sum);
    // A page of zeros, as a copy that never reached the disk reads.
    const Bytes zeros(4096);
    EXPECT_NE(JournalChecksum(5, zeros.data(), zeros.size()), JournalChecksum(5, nullptr, 0));
}

// A journal kept open by its writer is started again for the next commit
// over the copies of the last one. When the new copies do not all reach the
// disk (a power loss without flushing), the older copy found in their place
// must fail its check, not be written back over the file.
TEST(JournalChecksum, CopyLeftByAnEarlierCommitInAKeptJournalFailsItsCheck) {
    testing_support::FakeEnvironment env;
    const std::string path = "/db/test.zeb.rollback";
    const TZEBJournalGeometry geometry{0, 4096, 4096};
    const Bytes header(kFileHeaderSize, 0x11);
    Bytes old_page(4096, 0xAA);
    Bytes new_page(4096, 0xBB);
    Bytes earlier;
    {
        TZEBRollbackJournal journal(env.files, path);
        ASSERT_EQ(journal.Create(geometry, 4096 * 4, 41), 0);
        journal.Add(kJournalHeaderPage, header.data(), header.size());
        journal.Add(2, old_page.data(), old_page.size());
        journal.Seal(false);
        earlier = env.files.Contents(path);
        ASSERT_EQ(journal.Restart(geometry, 4096 * 4, 42), 0);
        journal.Add(kJournalHeaderPage, header.data(), header.size());
        journal.Add(2, new_page.data(), new_page.size());
        journal.Seal(false);
    }
    const Bytes complete = env.files.Contents(path);
    ASSERT_EQ(complete.size(), earlier.size());
    {
        TZEBRollbackJournal journal(env.files, path);
        ASSERT_EQ(journal.Open(false), 0);
        TZEBJournalHeader stored;
        ASSERT_TRUE(journal.Verify(stored));
        EXPECT_EQ(stored.change_counter, 42);
        EXPECT_EQ(stored.copies, 2);
    }
    // The new header reached the disk, the copies behind it did not.
    Bytes torn(earlier);
    std::copy(complete.begin(), complete.begin() + kJournalHeaderBytes, torn.begin());
    env.files.SetContents(path, torn);
    TZEBRollbackJournal journal(env.files, path);
    ASSERT_EQ(journal.Open(false), 0);
    TZEBJournalHeader stored;
    EXPECT_FALSE(journal.Verify(stored));
    // Nor is any single copy taken when one byte of it is lost.
    Bytes flipped(complete);
    flipped[complete.size() - 100] ^= 0x04;
    env.files.SetContents(path, flipped);
    ASSERT_EQ(journal.Open(false), 0);
    EXPECT_FALSE(journal.Verify(stored));
}

struct Copy {
    std::int32_t page_no;
    Bytes bytes;
    bool operator==(const Copy&) const = default;
};

std::vector<Copy> WrittenBack(TZEBRollbackJournal& journal) {
    std::vector<Copy> copies;
    journal.WriteBack([&](std::int32_t page_no, const std::uint8_t* bytes, std::size_t count) {
        copies.push_back({page_no, Bytes(bytes, bytes + count)});
    });
    return copies;
}

Bytes Pattern(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    Bytes bytes(size);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    return bytes;
}

// A run of neighbouring pages travels as one copy and comes back page for
// page; a byte lost in the run makes the whole journal incomplete.
TEST(RollbackJournal, RunsOfPagesComeBackAsWritten) {
    testing_support::FakeEnvironment env;
    const std::string path = "/db/test.zeb.rollback";
    const TZEBJournalGeometry geometry{0, 4096, 4096};
    const Bytes header = Pattern(kFileHeaderSize, 1);
    const Bytes run = Pattern(3 * 4096, 2);
    const Bytes page7 = Pattern(4096, 3);
    {
        TZEBRollbackJournal journal(env.files, path);
        ASSERT_EQ(journal.Create(geometry, 4096 * 12, 9), 0);
        journal.Add(kJournalHeaderPage, header.data(), header.size());
        journal.Add(2, run.data(), run.size());
        journal.Add(7, page7.data(), page7.size());
        EXPECT_TRUE(journal.Holds(3));
        EXPECT_TRUE(journal.Holds(4));
        EXPECT_FALSE(journal.Holds(5));
        // Queued twice, held once.
        journal.Add(7, run.data(), 4096);
        journal.Seal(false);
    }
    TZEBRollbackJournal journal(env.files, path);
    ASSERT_EQ(journal.Open(false), 0);
    TZEBJournalHeader stored;
    ASSERT_TRUE(journal.Verify(stored));
    EXPECT_EQ(stored.copies, 3);
    Bytes page;
    ASSERT_TRUE(journal.CopyOf(3, page));
    EXPECT_EQ(page, Bytes(run.begin() + 4096, run.begin() + 2 * 4096));
    EXPECT_FALSE(journal.CopyOf(5, page));
    const std::vector<Copy> expected = {{2, run}, {7, page7}, {kJournalHeaderPage, header}};
    EXPECT_EQ(WrittenBack(journal), expected);

    Bytes torn = env.files.Contents(path);
    torn[kJournalHeaderBytes + 12 + kFileHeaderSize + 12 + 2 * 4096 + 5] ^= 0x10;
    env.files.SetContents(path, torn);
    ASSERT_EQ(journal.Open(false), 0);
    EXPECT_FALSE(journal.Verify(stored));
}

// Copies whose bytes stay where they are make the same journal as copies
// queued, also when a write of the journal stops short and is continued.
TEST(RollbackJournal, CopiesLeftInPlaceMakeTheSameJournal) {
    const TZEBJournalGeometry geometry{0, 4096, 4096};
    const Bytes header = Pattern(kFileHeaderSize, 1);
    const Bytes run = Pattern(2 * 4096, 2);
    const Bytes page7 = Pattern(4096, 3);
    const Bytes page9 = Pattern(4096, 4);
    for (const std::size_t short_write : {std::size_t{0}, std::size_t{100}, std::size_t{4100}}) {
        SCOPED_TRACE("short write of " + std::to_string(short_write));
        Bytes made[2];
        for (const bool in_place : {false, true}) {
            testing_support::FakeEnvironment env;
            const std::string path = "/db/test.zeb.rollback";
            TZEBRollbackJournal journal(env.files, path);
            ASSERT_EQ(journal.Create(geometry, 4096 * 12, 9), 0);
            journal.Add(kJournalHeaderPage, header.data(), header.size());
            Bytes kept7 = page7;
            if (in_place) {
                journal.AddInPlace(7, kept7.data(), kept7.size());
                journal.Add(2, run.data(), run.size());
                journal.AddInPlace(9, page9.data(), page9.size());
            } else {
                journal.Add(7, page7.data(), page7.size());
                journal.Add(2, run.data(), run.size());
                journal.Add(9, page9.data(), page9.size());
            }
            if (short_write > 0) env.files.ShortWriteNext(short_write);
            journal.Seal(false);
            // Written by the seal: what changes there afterwards is not the copy.
            kept7.assign(kept7.size(), 0);
            made[in_place ? 1 : 0] = env.files.Contents(path);
            ASSERT_EQ(journal.Open(false), 0);
            TZEBJournalHeader stored;
            ASSERT_TRUE(journal.Verify(stored));
            const std::vector<Copy> expected = {
                {7, page7}, {2, run}, {9, page9}, {kJournalHeaderPage, header}};
            EXPECT_EQ(WrittenBack(journal), expected);
        }
        EXPECT_EQ(made[0], made[1]);
    }
}

// A commit interrupted under an earlier build is still rolled back: version
// 2 (one page a copy, the header checked with CRC-32) and version 3 (runs,
// the header checked with the journal's checksum, no flags).
TEST(RollbackJournal, JournalsOfEarlierVersionsAreStillRead) {
    for (const std::uint32_t version : {2u, 3u}) {
        SCOPED_TRACE("version " + std::to_string(version));
        testing_support::FakeEnvironment env;
        const std::string path = "/db/old.zeb.rollback";
        const std::int32_t counter = 41;
        const Bytes header = Pattern(kFileHeaderSize, 4);
        const Bytes page = Pattern(version >= 3 ? 2 * 4096 : 4096, 5);
        Bytes file(kJournalHeaderBytes);
        std::memcpy(file.data(), "TORVANE-ROLLBACK", 16);
        StoreU32(file.data() + 16, version);
        StoreU32(file.data() + 20, 4096);
        StoreI64(file.data() + 24, 0);
        StoreI64(file.data() + 32, 4096);
        StoreI64(file.data() + 40, 4096 * 6);
        StoreI32(file.data() + 48, 2);
        StoreI32(file.data() + 52, counter);
        StoreU32(file.data() + 56, 77);
        StoreU32(file.data() + 60,
                 version >= 3 ? JournalChecksum(0, file.data(), 60) : CRC32(0, file.data(), 60));
        const auto append = [&](std::int32_t page_no, const Bytes& bytes) {
            std::uint8_t head[12];
            StoreI32(head, page_no);
            StoreU32(head + 4, static_cast<std::uint32_t>(bytes.size()));
            const std::uint32_t seed = static_cast<std::uint32_t>(counter) * 0x9E3779B1u;
            StoreU32(head + 8,
                     JournalChecksum(JournalChecksum(seed, head, 8), bytes.data(), bytes.size()));
            file.insert(file.end(), head, head + 12);
            file.insert(file.end(), bytes.begin(), bytes.end());
        };
        append(kJournalHeaderPage, header);
        append(2, page);
        env.files.SetContents(path, file);
        TZEBRollbackJournal journal(env.files, path);
        ASSERT_EQ(journal.Open(false), 0);
        TZEBJournalHeader stored;
        ASSERT_TRUE(journal.Verify(stored));
        EXPECT_EQ(stored.change_counter, counter);
        EXPECT_EQ(stored.geometry.database_id, 77u);
        EXPECT_EQ(stored.flags, 0);
        const std::vector<Copy> expected = {{2, page}, {kJournalHeaderPage, header}};
        EXPECT_EQ(WrittenBack(journal), expected);
    }
}

}  // namespace
}  // namespace zeb
