// Counts every call into the allocator while the engine processes audio.
// Plain builds replace malloc and friends (and operator new/delete) in this
// executable; sanitizer builds own the allocator, so there the sanitizer's
// allocation hooks do the counting.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "engine/Engine.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QUAVEL_COUNT_WITH_HOOKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QUAVEL_COUNT_WITH_HOOKS 1
#endif
#endif

namespace
{
std::atomic<bool> counting{false};
std::atomic<long> calls{0};

void countCall()
{
    if (counting.load(std::memory_order_relaxed))
        calls.fetch_add(1, std::memory_order_relaxed);
}
} // namespace

#ifdef QUAVEL_COUNT_WITH_HOOKS
// Declared here: GCC does not ship the sanitizer interface headers.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void*, size_t),
                                                         void (*onFree)(const volatile void*));

namespace
{
void onAllocate(const volatile void*, size_t)
{
    countCall();
}
void onFree(const volatile void*)
{
    countCall();
}
void installCounter()
{
    __sanitizer_install_malloc_and_free_hooks(onAllocate, onFree);
}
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
    if (p != nullptr)
        countCall();
    __libc_free(p);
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
void operator delete(void* p) noexcept
{
    free(p);
}
void operator delete[](void* p) noexcept
{
    free(p);
}
void operator delete(void* p, size_t) noexcept
{
    free(p);
}
void operator delete[](void* p, size_t) noexcept
{
    free(p);
}

namespace
{
void installCounter()
{
}
} // namespace
#endif

namespace
{
struct CountScope
{
    CountScope()
    {
        calls = 0;
        counting = true;
    }
    ~CountScope() { counting = false; }
};
} // namespace

TEST(EngineAllocation, ProcessingAllocatesNothing)
{
    installCounter();
    // The counter itself must see allocations, or a zero proves nothing.
    {
        CountScope scope;
        void* volatile p = std::malloc(16);
        std::free(p);
        std::vector<int>* volatile v = new std::vector<int>(8);
        delete v;
    }
    ASSERT_GE(calls.load(), 4);

    EngineConfig config = {};
    EngineConfigRequest request = {};
    request.config = &config;
    request.sampleRate = 48000;
    request.maxBlockSize = 1024;
    request.overlap = 2;
    ASSERT_EQ(engineBuildConfig(&request), 0);
    VoiceEngine* engine = engineCreate(&config);
    ASSERT_NE(engine, nullptr);
    EngineSettings* s = engineGetSettings(engine);
    s->numVoices = 3;
    s->voices[1].resynthesisGroup = 1;
    s->group1.chopperOn = 1;
    s->group1.distortionOn = 1;
    s->group1.distortionPostGain = 0.5f;
    s->group2.stereoDelaySend = 0.5f;
    s->group1.stereoDelaySend = 0.5f;
    s->group0Used = 1;
    s->group1Used = 1;
    engineApplyBusSettings(engine);
    engineApplyDelaySettings(engine);
    engineSetTransportStopped(engine, 1);

    const int lengths[] = {1024, 1, 300, 512, 1023, 77, 2000, 0, 256};
    std::vector<float> in(2048), left(2048), right(2048);
    long observed = 0;
    {
        CountScope scope;
        for (int block = 0; block < 400; ++block)
        {
            const int n = lengths[block % 9];
            for (int i = 0; i < n; ++i)
                in[i] = std::sin(0.01f * (float)(block * 997 + i));
            engineProcess(engine, in.data(), left.data(), right.data(), n);
            if (block == 200)
                engineSetPosition(engine, 17.25f);
        }
        observed = calls.load();
    }
    EXPECT_EQ(observed, 0);
    engineDestroy(engine);
}
