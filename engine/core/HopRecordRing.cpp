#include "engine/core/HopRecordRing.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

namespace
{
static_assert(std::is_trivially_copyable<HopRecord>::value, "records are copied as words");
static_assert(sizeof(HopRecord) % sizeof(uint32_t) == 0, "records are copied as words");
constexpr size_t kWords = sizeof(HopRecord) / sizeof(uint32_t);

// A record's words are atomics, so that a reader copying a slot while the
// writer refills it reads stale or new words, never undefined ones; the
// stamp tells which.
struct Slot
{
    std::atomic<uint64_t> stamp;  // index + 1 of the record held; 0 while being written
    std::atomic<uint32_t> words[kWords];
};
} // namespace

struct HopRecordRing
{
    int32_t capacity;
    Slot* slots;
    std::atomic<uint64_t> written;
};

HopRecordRing* hopRecordRingCreate(int32_t capacity)
{
    if (capacity < 2)
        return nullptr;
    HopRecordRing* ring = (HopRecordRing*)std::calloc(1, sizeof(HopRecordRing));
    if (ring == nullptr)
        return nullptr;
    ring->slots = (Slot*)std::calloc((size_t)capacity, sizeof(Slot));
    if (ring->slots == nullptr)
    {
        std::free(ring);
        return nullptr;
    }
    ring->capacity = capacity;
    new (&ring->written) std::atomic<uint64_t>(0);
    for (int32_t i = 0; i < capacity; ++i)
    {
        Slot* slot = &ring->slots[i];
        new (&slot->stamp) std::atomic<uint64_t>(0);
        for (std::atomic<uint32_t>& word : slot->words)
            new (&word) std::atomic<uint32_t>(0);
    }
    return ring;
}

void hopRecordRingDestroy(HopRecordRing* ring)
{
    if (ring == nullptr)
        return;
    std::free(ring->slots);
    std::free(ring);
}

int32_t hopRecordRingCapacity(const HopRecordRing* ring)
{
    return ring->capacity;
}

uint64_t hopRecordRingWritten(const HopRecordRing* ring)
{
    return ring->written.load(std::memory_order_acquire);
}

void hopRecordRingPush(HopRecordRing* ring, const HopRecord* record)
{
    const uint64_t index = ring->written.load(std::memory_order_relaxed);
    Slot* slot = &ring->slots[index % (uint64_t)ring->capacity];
    uint32_t words[kWords];
    std::memcpy(words, record, sizeof words);
    // Marked as being written before any word changes: each word is stored
    // with release, so a reader that acquires a changed word also sees the
    // mark (or a later stamp) when it checks again. (Ordered stores instead
    // of a fence: the same instructions on x86, and ThreadSanitizer follows
    // them.)
    slot->stamp.store(0, std::memory_order_relaxed);
    for (size_t w = 0; w < kWords; ++w)
        slot->words[w].store(words[w], std::memory_order_release);
    slot->stamp.store(index + 1, std::memory_order_release);
    ring->written.store(index + 1, std::memory_order_release);
}

int32_t hopRecordRingRead(const HopRecordRing* ring, uint64_t* cursor, HopRecord* out, int32_t max,
                          uint64_t* missed)
{
    uint64_t skipped = 0;
    int32_t copied = 0;
    const uint64_t written = ring->written.load(std::memory_order_acquire);
    const uint64_t capacity = (uint64_t)ring->capacity;
    uint64_t next = *cursor;
    if (next > written)  // a cursor from another ring or the future: start over at the present
        next = written;
    if (written - next > capacity)
    {
        skipped += written - capacity - next;
        next = written - capacity;
    }
    for (; next < written && copied < max; ++next)
    {
        const Slot* slot = &ring->slots[next % capacity];
        if (slot->stamp.load(std::memory_order_acquire) != next + 1)
        {
            ++skipped;  // overwritten since written was read
            continue;
        }
        uint32_t words[kWords];
        for (size_t w = 0; w < kWords; ++w)
            words[w] = slot->words[w].load(std::memory_order_acquire);
        if (slot->stamp.load(std::memory_order_relaxed) != next + 1)
        {
            ++skipped;  // the writer came round while it was copied
            continue;
        }
        std::memcpy(&out[copied], words, sizeof words);
        ++copied;
    }
    *cursor = next;
    if (missed != nullptr)
        *missed += skipped;
    return copied;
}
