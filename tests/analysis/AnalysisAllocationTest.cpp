// Counts allocator calls made while the analysis stage runs hops. Plain builds
// replace malloc and friends (and operator new/delete) in this executable;
// sanitizer builds own the allocator, so there the sanitizer's malloc/free
// hooks do the counting.
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AnalysisTestSupport.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QUAVEL_ANALYSIS_COUNT_WITH_HOOKS 1
#endif

namespace
{
std::atomic<bool> counting{false};
std::atomic<long> allocatorCalls{0};

void countCall()
{
    if (counting.load(std::memory_order_relaxed))
        allocatorCalls.fetch_add(1, std::memory_order_relaxed);
}
} // namespace

#ifdef QUAVEL_ANALYSIS_COUNT_WITH_HOOKS
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void*, size_t),
                                                         void (*onFree)(const volatile void*));
namespace
{
void onMalloc(const volatile void*, size_t)
{
    countCall();
}
void onFree(const volatile void*)
{
    countCall();
}
bool hooksInstalled = __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree) != 0;
} // namespace
#else
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void __libc_free(void* p);

void* malloc(size_t size)
{
    countCall();
    return __libc_malloc(size);
}
void* calloc(size_t count, size_t size)
{
    countCall();
    return __libc_calloc(count, size);
}
void* realloc(void* p, size_t size)
{
    countCall();
    return __libc_realloc(p, size);
}
void free(void* p)
{
    countCall();
    __libc_free(p);
}
}

void* operator new(size_t size)
{
    countCall();
    if (void* p = __libc_malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new[](size_t size)
{
    return operator new(size);
}
void operator delete(void* p) noexcept
{
    countCall();
    __libc_free(p);
}
void operator delete[](void* p) noexcept
{
    operator delete(p);
}
void operator delete(void* p, size_t) noexcept
{
    operator delete(p);
}
void operator delete[](void* p, size_t) noexcept
{
    operator delete(p);
}
#endif

namespace
{
// The counter itself must see allocations, or the test below proves nothing.
TEST(AnalysisAllocation, CounterSeesAllocations)
{
    allocatorCalls = 0;
    counting = true;
    std::vector<float>* v = new std::vector<float>(1000, 1.0f);
    void* p = std::malloc(64);
    std::free(p);
    delete v;
    counting = false;
    EXPECT_GE(allocatorCalls.load(), 4);
}

// Every path of a hop: voiced with and without the vocal-tract model, every
// cutoff strategy, unvoiced noise and silence.
TEST(AnalysisAllocation, RunningHopsNeverAllocates)
{
    for (int rate : {44100, 96000})
    {
        AnalysisRig rig(rate);
        ASSERT_NE(rig.stage, nullptr);
        std::vector<float> s = vowelTone([](double t) { return 150.0 + 100.0 * t; }, 0.3, (size_t)rate, rate);
        unsigned seed = 1;
        for (size_t i = s.size() / 2; i < s.size() * 3 / 4; ++i)
        {
            seed = seed * 1103515245u + 12345u;
            s[i] = (float)((seed >> 8) & 0xffff) / 327680.0f - 0.05f;
        }
        for (size_t i = s.size() * 3 / 4; i < s.size() * 7 / 8; ++i)
            s[i] = 0.0f;

        int hops = 0, voiced = 0;
        for (int strategy : {1, 0, 2, 3, 4})
        {
            for (int vtf : {0, 1})
            {
                analysisApplySettings(rig.stage, strategy, 12.0f, 2.0f, vtf);
                allocatorCalls = 0;
                counting = true;
                rig.runAll(s, [&](int, const HopAnalysis& hop) {
                    ++hops;
                    voiced += hop.voiced;
                });
                counting = false;
                EXPECT_EQ(allocatorCalls.load(), 0) << "rate " << rate << " strategy " << strategy << " vtf " << vtf;
            }
        }
        EXPECT_GT(voiced, hops / 4);
        EXPECT_LT(voiced, hops);

        // An invalid hop formats its report without the allocator.
        std::vector<float> frame(s.begin(), s.begin() + rig.config.pitchWindowSize);
        frame.back() = NAN;
        testing::internal::CaptureStdout();
        allocatorCalls = 0;
        counting = true;
        const HopAnalysis* hop = analysisRun(rig.stage, frame.data(), frame.data() + rig.config.hopSize);
        counting = false;
        const long reportCalls = allocatorCalls.load();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(hop->invalid, 1);
        EXPECT_FALSE(out.empty());
        EXPECT_EQ(reportCalls, 0) << "rate " << rate;
    }
}
} // namespace
