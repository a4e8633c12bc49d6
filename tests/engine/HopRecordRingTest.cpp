// The hop-record ring: one writer, readers with cursors of their own that
// never write; a reader that falls behind skips what was overwritten and
// never sees a torn record.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "AllocationCounter.h"
#include "engine/core/HopRecordRing.h"

namespace
{
// A record whose every field follows from its number, so a mixed one shows.
HopRecord recordNumber(uint32_t n)
{
    HopRecord r = {};
    r.hop = n;
    r.seconds = (float)n * 0.01f;
    r.voiced = (int32_t)(n % 2);
    r.sungNote = (float)(n % 1000);
    r.correctedNote = (float)(n % 1000) + 0.5f;
    r.targetNote = (float)(n % 1000) + 0.25f;
    r.key = (int32_t)(n % 12);
    r.voiceCount = (int32_t)n;
    for (int v = 0; v < kMaxVoices; ++v)
        r.voiceNotes[v] = (float)(n % 1000) + (float)v;
    return r;
}

bool isRecordNumber(const HopRecord& r, uint32_t n)
{
    const HopRecord expected = recordNumber(n);
    bool same = r.hop == expected.hop && r.seconds == expected.seconds && r.voiced == expected.voiced &&
                r.sungNote == expected.sungNote && r.correctedNote == expected.correctedNote &&
                r.targetNote == expected.targetNote && r.key == expected.key && r.voiceCount == expected.voiceCount;
    for (int v = 0; v < kMaxVoices; ++v)
        same = same && r.voiceNotes[v] == expected.voiceNotes[v];
    return same;
}

struct Ring
{
    HopRecordRing* ring;
    explicit Ring(int32_t capacity) : ring(hopRecordRingCreate(capacity)) {}
    ~Ring() { hopRecordRingDestroy(ring); }
    void push(uint32_t n)
    {
        const HopRecord r = recordNumber(n);
        hopRecordRingPush(ring, &r);
    }
};

TEST(HopRecordRing, RefusesCapacitiesBelowTwo)
{
    for (int32_t capacity : { -1, 0, 1 })
        EXPECT_EQ(hopRecordRingCreate(capacity), nullptr) << capacity;
}

TEST(HopRecordRing, ReadsWhatWasWrittenInOrder)
{
    // Empty, partly filled, exactly full, wrapped several times; read all at
    // once and in small portions: the reader gets the newest capacity records
    // in order and counts the rest as missed.
    const struct
    {
        const char* name;
        int32_t capacity;
        uint32_t written;
        int32_t portion;
        uint32_t firstSeen;
    } cases[] = {
        { "empty", 8, 0, 16, 0 },          { "one", 8, 1, 16, 0 },
        { "partly filled", 8, 5, 16, 0 },  { "full", 8, 8, 16, 0 },
        { "one past full", 8, 9, 16, 1 },  { "wrapped many times", 8, 77, 16, 69 },
        { "small portions", 8, 77, 3, 69 }, { "portion of one", 2, 5, 1, 3 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Ring ring(c.capacity);
        ASSERT_NE(ring.ring, nullptr);
        for (uint32_t n = 0; n < c.written; ++n)
            ring.push(n);
        EXPECT_EQ(hopRecordRingWritten(ring.ring), c.written);

        uint64_t cursor = 0;
        uint64_t missed = 0;
        std::vector<HopRecord> out((size_t)c.portion);
        std::vector<HopRecord> seen;
        for (;;)
        {
            const int32_t got = hopRecordRingRead(ring.ring, &cursor, out.data(), c.portion, &missed);
            ASSERT_LE(got, c.portion);
            if (got == 0)
                break;
            seen.insert(seen.end(), out.begin(), out.begin() + got);
        }
        EXPECT_EQ(cursor, c.written);
        EXPECT_EQ(missed, c.firstSeen);
        ASSERT_EQ(seen.size(), c.written - c.firstSeen);
        for (size_t i = 0; i < seen.size(); ++i)
            EXPECT_TRUE(isRecordNumber(seen[i], c.firstSeen + (uint32_t)i)) << "record " << i;
    }
}

TEST(HopRecordRing, EachReaderKeepsItsOwnPlace)
{
    Ring ring(4);
    uint64_t early = 0, late = 0, missedEarly = 0, missedLate = 0;
    HopRecord out[4];
    ring.push(0);
    ring.push(1);
    ASSERT_EQ(hopRecordRingRead(ring.ring, &early, out, 4, &missedEarly), 2);
    EXPECT_TRUE(isRecordNumber(out[1], 1));
    for (uint32_t n = 2; n < 6; ++n)
        ring.push(n);
    // The early reader gets 2..5; the late one, never having read, lost 0 and 1.
    ASSERT_EQ(hopRecordRingRead(ring.ring, &early, out, 4, &missedEarly), 4);
    EXPECT_TRUE(isRecordNumber(out[0], 2));
    EXPECT_EQ(missedEarly, 0u);
    ASSERT_EQ(hopRecordRingRead(ring.ring, &late, out, 4, &missedLate), 4);
    EXPECT_TRUE(isRecordNumber(out[0], 2));
    EXPECT_EQ(missedLate, 2u);
    // Nothing new: nothing read, the cursor stays.
    EXPECT_EQ(hopRecordRingRead(ring.ring, &early, out, 4, nullptr), 0);
    EXPECT_EQ(early, 6u);
    // A cursor ahead of the writer (another ring's) starts at the present.
    uint64_t ahead = 1000;
    EXPECT_EQ(hopRecordRingRead(ring.ring, &ahead, out, 4, nullptr), 0);
    EXPECT_EQ(ahead, 6u);
}

TEST(HopRecordRing, PushingAllocatesNothing)
{
    ASSERT_TRUE(quavel::test::allocationCounterSeesCalls());
    Ring ring(16);
    const HopRecord r = recordNumber(7);
    quavel::test::AllocationCount count;
    for (int i = 0; i < 1000; ++i)
        hopRecordRingPush(ring.ring, &r);
    count.stop();
    EXPECT_EQ(count.total(), 0);
}

// A reader on another thread, slower than the writer: it misses records but
// every record it gets is whole, and they come in increasing order.
TEST(HopRecordRing, ASlowReaderNeverSeesATornRecord)
{
    Ring ring(8);
    constexpr uint32_t kRecords = 200000;
    std::atomic<bool> done { false };
    std::thread writer([&] {
        for (uint32_t n = 0; n < kRecords; ++n)
            ring.push(n);
        done.store(true);
    });
    uint64_t cursor = 0, missed = 0, got = 0;
    int64_t last = -1;
    bool torn = false, backwards = false;
    HopRecord out[3];
    for (;;)
    {
        const bool finished = done.load();
        const int32_t n = hopRecordRingRead(ring.ring, &cursor, out, 3, &missed);
        if (finished && n == 0)
            break;
        for (int32_t i = 0; i < n; ++i)
        {
            torn = torn || !isRecordNumber(out[i], out[i].hop);
            backwards = backwards || (int64_t)out[i].hop <= last;
            last = out[i].hop;
        }
        got += (uint64_t)n;
        std::this_thread::yield();
    }
    writer.join();
    EXPECT_FALSE(torn);
    EXPECT_FALSE(backwards);
    EXPECT_EQ(last, (int64_t)kRecords - 1);
    // Everything was either read or counted as missed.
    EXPECT_EQ(got + missed, kRecords);
    EXPECT_GT(got, 0u);
}
} // namespace
