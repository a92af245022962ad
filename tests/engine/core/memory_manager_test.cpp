/*
 * Checks TZEBMemoryManager, which hands out guarded blocks and keeps AllocatedBytes as the sum of
 * live block sizes. The tests cover counting across alloc, realloc and free; refusal of unusable
 * sizes and of pointers it did not hand out; detection of a damaged tail guard on free; and a byte
 * limit that holds under concurrent requests. The free helpers SafeMove and MemBlock are covered
 * too. Each fixture test gets a fresh manager.
 */
#include "engine/core/memory_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "engine/core/zeb_exception.h"
#include "tests/support/engine/engine_error.h"
#include "tests/support/platform/trials.h"

namespace zeb {
namespace {

using testing_support::EngineErrorCode;

class MemoryManagerTest : public ::testing::Test {
  protected:
    TZEBMemoryManager mm;
};

TEST_F(MemoryManagerTest, CountsLiveBlocks) {
    void* a = mm.GetMem(100);
    void* b = mm.GetMem(50);
    EXPECT_EQ(mm.AllocatedBytes(), 150);
    EXPECT_EQ(mm.GetMemSize(a), 100);
    // FreeAndNillMem frees the block, subtracts its 100 bytes and sets the caller's pointer to
    // null.
    mm.FreeAndNillMem(a);
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(mm.AllocatedBytes(), 50);
    mm.FreeAndNillMem(b);
    EXPECT_EQ(mm.AllocatedBytes(), 0);
    // A null pointer reports size 0 rather than raising.
    EXPECT_EQ(mm.GetMemSize(nullptr), 0);
}

TEST_F(MemoryManagerTest, RefusesSizesTheBlockHeaderCannotHold) {
    struct Case {
        std::int64_t size;
        const char* message;
    };
    // Sizes below 1, and sizes of 2^32 and above, are refused with native error 30286. The message
    // carries the requested size as a signed number.
    const Case cases[] = {
        {0, "Cannot allocate 0 bytes - Native error: 30286"},
        {-1, "Cannot allocate -1 bytes - Native error: 30286"},
        {0x100000000LL, "Cannot allocate 4294967296 bytes - Native error: 30286"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        try {
            mm.GetMem(c.size);
            ADD_FAILURE() << "no exception";
        } catch (const EZEBException& e) {
            EXPECT_EQ(e.NativeError(), 30286);
            EXPECT_EQ(e.Message(), c.message);
        }
        // AllocMem refuses the same sizes with the same code, and no refused request changes the
        // byte count.
        EXPECT_EQ(EngineErrorCode([&] { mm.AllocMem(c.size); }), 30286);
    }
    EXPECT_EQ(mm.AllocatedBytes(), 0);
}

TEST_F(MemoryManagerTest, AllocMemZeroFills) {
    auto* p = static_cast<unsigned char*>(mm.AllocMem(64));
    for (int i = 0; i < 64; ++i) EXPECT_EQ(p[i], 0);
    mm.FreeAndNillMem(p);
    EXPECT_EQ(p, nullptr);
}

TEST_F(MemoryManagerTest, OverrunIsReportedAfterTheBlockIsFreed) {
    auto* p = static_cast<unsigned char*>(mm.GetMem(16));
    p[16] ^= 0xFF;  // first byte of the tail guard
    // The damage is found only on free. FreeAndNillMem raises 30137, but it has already released
    // the block, nulled the pointer and taken the bytes off the count.
    EXPECT_EQ(EngineErrorCode([&] { mm.FreeAndNillMem(p); }), 30137);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(mm.AllocatedBytes(), 0);
}

TEST_F(MemoryManagerTest, ForeignPointerIsRefusedAndLeftAlone) {
    // A pointer into the middle of a live block: the bytes before it are readable
    // but hold no head guard.
    auto* p = static_cast<unsigned char*>(mm.AllocMem(64));
    void* inner = p + 32;
    // Freeing a pointer without a head guard raises 30001 and leaves both the pointer and the live
    // block untouched. GetMemSize refuses it with 30005 and ReallocMem with 30014.
    EXPECT_EQ(EngineErrorCode([&] { mm.FreeAndNillMem(inner); }), 30001);
    EXPECT_EQ(inner, p + 32);
    EXPECT_EQ(EngineErrorCode([&] { mm.GetMemSize(inner); }), 30005);
    EXPECT_EQ(EngineErrorCode([&] { mm.ReallocMem(inner, false, 8); }), 30014);
    EXPECT_EQ(mm.AllocatedBytes(), 64);
    mm.FreeAndNillMem(p);
}

TEST_F(MemoryManagerTest, ReallocKeepsContentsAndZeroesGrowth) {
    auto* p = static_cast<unsigned char*>(mm.GetMem(10));
    for (int i = 0; i < 10; ++i) p[i] = static_cast<unsigned char>(i + 1);
    void* before = p;
    // Growing moves the block here. The first ten bytes are copied and the ten new ones are zero.
    mm.ReallocMemZeroed(p, 20);
    EXPECT_NE(static_cast<void*>(p), before);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(p[i], i + 1);
    for (int i = 10; i < 20; ++i) EXPECT_EQ(p[i], 0);
    EXPECT_EQ(mm.AllocatedBytes(), 20);

    // Shrinking keeps the leading bytes, and the count drops to the new size.
    mm.ReallocMem(p, false, 5);
    EXPECT_EQ(mm.GetMemSize(p), 5);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(p[i], i + 1);
    EXPECT_EQ(mm.AllocatedBytes(), 5);
    mm.FreeAndNillMem(p);
}

TEST_F(MemoryManagerTest, ReallocWrapsErrorsAndKeepsTheOldBlock) {
    void* p = mm.GetMem(8);
    try {
        // A failed realloc raises 30014 with the inner allocation message (30286 for 0 bytes)
        // nested in it. The old 8-byte block stays valid and counted.
        mm.ReallocMem(p, true, 0);
        ADD_FAILURE() << "no exception";
    } catch (const EZEBException& e) {
        EXPECT_EQ(e.NativeError(), 30014);
        EXPECT_EQ(e.Message(),
                  "ReallocMem error: Cannot allocate 0 bytes - Native error: 30286 - Native "
                  "error: 30014");
    }
    EXPECT_EQ(mm.GetMemSize(p), 8);
    void* none = nullptr;
    // ReallocMem on a null pointer is an error, not a plain allocation.
    EXPECT_EQ(EngineErrorCode([&] { mm.ReallocMem(none, false, 8); }), 30014);
    mm.FreeAndNillMem(p);
}

TEST_F(MemoryManagerTest, LimitRefusesAllocationsBeyondIt) {
    mm.SetMemoryLimit(100);
    void* a = mm.GetMem(60);
    try {
        // 60 + 41 = 101 bytes would pass the limit of 100, so 30004 is raised. Exactly 100 bytes
        // (60 + 40) is still allowed.
        mm.GetMem(41);
        ADD_FAILURE() << "no exception";
    } catch (const EZEBException& e) {
        EXPECT_EQ(e.NativeError(), 30004);
        EXPECT_EQ(e.Message(), "Memory limit exceeded (Limit = 100 bytes) - Native error: 30004");
    }
    void* b = mm.GetMem(40);
    EXPECT_EQ(mm.AllocatedBytes(), 100);
    // Under a limit, the available figure is at most the limit.
    EXPECT_LE(mm.GetAvailableMemory(), 100);
    mm.FreeAndNillMem(a);
    mm.FreeAndNillMem(b);
}

TEST_F(MemoryManagerTest, LimitHoldsWhenThreadsAllocateAtOnce) {
    // Eight threads ask for a block each at the same moment under a limit of
    // four blocks: never more than four may be handed out, and a refused
    // request leaves nothing counted.
    constexpr int kThreads = 8;
    constexpr std::int64_t kBlock = 4096;
    // The limit fits exactly four 4096-byte blocks.
    mm.SetMemoryLimit(4 * kBlock);
    // The number of rounds comes from Trials with 200 as its argument.
    const int rounds = testing_support::Trials(200);
    for (int round = 0; round < rounds; ++round) {
        std::atomic<int> ready{0};
        std::atomic<int> granted{0};
        std::vector<void*> blocks(kThreads, nullptr);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                ready.fetch_add(1);
                // Spin until all eight threads have started, so their GetMem calls overlap as much
                // as possible.
                while (ready.load() < kThreads) {
                }
                try {
                    blocks[t] = mm.GetMem(kBlock);
                    granted.fetch_add(1);
                } catch (const EZEBException& e) {
                    EXPECT_EQ(e.NativeError(), 30004);
                }
            });
        }
        for (auto& thread : threads) thread.join();
        // Read the count before freeing. It must equal granted blocks times 4096, which shows a
        // refused request left no bytes behind.
        const std::int64_t counted = mm.AllocatedBytes();
        for (void*& block : blocks) {
            if (block != nullptr) mm.FreeAndNillMem(block);
        }
        ASSERT_LE(granted.load(), 4) << "round " << round;
        ASSERT_EQ(counted, granted.load() * kBlock) << "round " << round;
        ASSERT_EQ(mm.AllocatedBytes(), 0);
    }
}

TEST_F(MemoryManagerTest, CountsBlocksFreedOnOtherThreads) {
    // Blocks move between threads (a page cache fills on one, a cursor frees
    // on another); the count stays exact, also after the threads are gone.
    std::vector<void*> blocks(64, nullptr);
    std::thread producer([&] {
        for (void*& block : blocks) block = mm.GetMem(100);
    });
    producer.join();
    EXPECT_EQ(mm.AllocatedBytes(), 6400);
    std::thread consumer([&] {
        // Frees the even indexes, 32 of the 64 blocks of 100 bytes, so 3200 bytes stay counted.
        for (std::size_t i = 0; i < blocks.size(); i += 2) mm.FreeAndNillMem(blocks[i]);
    });
    consumer.join();
    EXPECT_EQ(mm.AllocatedBytes(), 3200);
    for (void*& block : blocks) {
        if (block != nullptr) mm.FreeAndNillMem(block);
    }
    EXPECT_EQ(mm.AllocatedBytes(), 0);
}

TEST_F(MemoryManagerTest, ReportsAvailablePhysicalMemory) {
    std::int64_t available = mm.GetAvailableMemory();
    EXPECT_GT(available, 0);
    // LastAvailablePhysical returns the figure from the latest GetAvailableMemory call.
    EXPECT_EQ(mm.LastAvailablePhysical(), available);
}

TEST(SafeMove, HandlesOverlapInBothDirections) {
    unsigned char buf[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    // SafeMove takes the source first and the destination second. Copying buf[0..9] one byte up
    // gives 0,0,1,...,9 and keeps byte 11.
    SafeMove(buf, buf + 1, 10);
    const unsigned char up[12] = {0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11};
    EXPECT_EQ(std::memcmp(buf, up, 12), 0);
    // Copying buf[1..10] one byte down puts 1..9 back in place and leaves a second 9 at index 10.
    SafeMove(buf + 1, buf, 10);
    const unsigned char down[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 9, 11};
    EXPECT_EQ(std::memcmp(buf, down, 12), 0);
}

TEST(MemBlock, FreesItsBlockAndSurvivesOverrunInDestructor) {
    // MemBlock allocates through the shared MemoryManager(), so the test checks that instance's
    // count returns to its starting value.
    std::int64_t before = MemoryManager().AllocatedBytes();
    {
        MemBlock block(32, true);
        EXPECT_EQ(block.size(), 32);
        // Resize changes the usable size to 64, which puts the tail guard at index 64.
        block.Resize(64);
        EXPECT_EQ(block.size(), 64);
        block.as<unsigned char>()[64] = 0;  // damages the tail guard; the destructor must not throw
    }
    EXPECT_EQ(MemoryManager().AllocatedBytes(), before);
}

}  // namespace
}  // namespace zeb
