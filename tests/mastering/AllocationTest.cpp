// Counts heap traffic while the chain and the limiter process. malloc and
// friends are replaced in this executable and forward to the C library.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "audiokit/fx/Limiter.h"
#include "mastering/MasteringChain.h"
#include "mastering/MasteringPresetTable.h"
#include "tests/mastering/TestSignals.h"

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* ptr, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* ptr);
}

namespace
{
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
std::atomic<long> releases{0};

inline void countAllocation()
{
    if (counting.load(std::memory_order_relaxed))
        allocations.fetch_add(1, std::memory_order_relaxed);
}

inline void countRelease(void* ptr)
{
    if (ptr != nullptr && counting.load(std::memory_order_relaxed))
        releases.fetch_add(1, std::memory_order_relaxed);
}

struct Counter
{
    Counter()
    {
        allocations = 0;
        releases = 0;
        counting = true;
    }
    ~Counter() { counting = false; }
};
} // namespace

extern "C" {
void* malloc(size_t size)
{
    countAllocation();
    return __libc_malloc(size);
}
void* calloc(size_t count, size_t size)
{
    countAllocation();
    return __libc_calloc(count, size);
}
void* realloc(void* ptr, size_t size)
{
    countAllocation();
    return __libc_realloc(ptr, size);
}
void* aligned_alloc(size_t alignment, size_t size)
{
    countAllocation();
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, size_t alignment, size_t size)
{
    countAllocation();
    void* p = __libc_memalign(alignment, size);
    if (p == nullptr)
        return 12; // ENOMEM
    *out = p;
    return 0;
}
void free(void* ptr)
{
    countRelease(ptr);
    __libc_free(ptr);
}
}

void* operator new(size_t size)
{
    void* p = malloc(size == 0 ? 1 : size);
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}
void* operator new[](size_t size)
{
    return operator new(size);
}
void operator delete(void* ptr) noexcept
{
    free(ptr);
}
void operator delete[](void* ptr) noexcept
{
    free(ptr);
}
void operator delete(void* ptr, size_t) noexcept
{
    free(ptr);
}
void operator delete[](void* ptr, size_t) noexcept
{
    free(ptr);
}

using namespace testsig;

// The counter itself must see allocations, or the test below proves nothing.
TEST(Allocation, CounterSeesHeapTraffic)
{
    long seen = 0;
    {
        Counter counter;
        std::vector<float>* v = new std::vector<float>(1000);
        delete v;
        void* raw = std::malloc(64);
        std::free(raw);
        seen = allocations.load();
    }
    EXPECT_GE(seen, 3);
}

// Process never touches the heap: steady state, odd block sizes, and the
// switch fades (which reset filter and reverb state when an effect comes back).
TEST(Allocation, ChainAndLimiterProcessWithoutHeap)
{
    const MasteringPresetTable& t = kMasteringPresetTable;
    MasteringChain chain(kRate);
    audiokit::Limiter limiter(kRate);
    chain.applyCompression(t.compression[1]);
    chain.applyEqualiser(t.eq[1]);
    chain.applyReverb(t.reverb[3]);

    auto signal = noise(1.5f, 8192);
    auto run = [&](int block) {
        inBlocks(signal, block, [&](float* b, int n) {
            chain.process(b, n);
            limiter.process(b, n);
        });
    };

    long allocated = 0;
    long released = 0;
    {
        Counter counter;
        run(512);
        run(1);
        run(4096);
        allocated += allocations.load();
        released += releases.load();
    }
    // Switching happens off the audio thread; the fades it starts run in process.
    chain.applyCompression(t.compression[0]);
    chain.applyEqualiser(t.eq[0]);
    chain.applyReverb(t.reverb[0]);
    limiter.setEnabled(false);
    {
        Counter counter;
        run(333);
        allocated += allocations.load();
        released += releases.load();
    }
    chain.applyCompression(t.compression[5]);
    chain.applyEqualiser(t.eq[2]);
    chain.applyReverb(t.reverb[5]);
    limiter.setEnabled(true);
    {
        Counter counter;
        run(512);
        allocated += allocations.load();
        released += releases.load();
    }
    EXPECT_EQ(allocated, 0);
    EXPECT_EQ(released, 0);
}
