/*
 * Counts heap allocations and releases in a process-wide window opened by an AllocationCount
 * scope. Two shared atomic counters are only bumped while the shared counting flag is set, so
 * traffic outside a scope is ignored. Under a sanitizer, its malloc/free hooks feed the counters.
 * Otherwise this file replaces the C allocation functions and global new/delete, counting each
 * call before forwarding to the libc internals. allocationCounterSeesCalls checks that the built
 * route really sees calls.
 */
#include "AllocationCounter.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <vector>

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
std::atomic<long> allocationCalls{0};
std::atomic<long> releaseCalls{0};

void countAllocation()
{
    // Relaxed loads and adds are enough here, since only the final totals are read, never their
    // order against other memory.
    if (counting.load(std::memory_order_relaxed))
        allocationCalls.fetch_add(1, std::memory_order_relaxed);
}

// Releasing a null pointer is not heap traffic (the sanitizer hooks do not
// see it either).
void countRelease(const volatile void* p)
{
    if (p != nullptr && counting.load(std::memory_order_relaxed))
        releaseCalls.fetch_add(1, std::memory_order_relaxed);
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
    countAllocation();
}
void onFree(const volatile void* p)
{
    countRelease(p);
}
void installCounter()
{
    // The sanitizer keeps a small fixed table of hooks: install once.
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(onAllocate, onFree) != 0;
    (void)installed;
}
} // namespace
#else
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* p);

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
void* realloc(void* p, size_t size)
{
    // Every realloc call counts as one allocation and no release, whatever p and size are.
    countAllocation();
    return __libc_realloc(p, size);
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
void free(void* p)
{
    countRelease(p);
    __libc_free(p);
}
}

void* operator new(size_t size)
{
    // A zero-byte request asks malloc for one byte, so new still returns a usable non-null pointer
    // and counts once.
    void* p = malloc(size == 0 ? 1 : size);
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}
void* operator new[](size_t size)
{
    // Array new goes through scalar new, so it reaches the counting malloc exactly once.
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
// Sized deletes ignore the size and go through free, so their release is counted like an unsized
// delete.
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

namespace quavel::test
{
AllocationCount::AllocationCount()
{
    installCounter();
    // The counters are zeroed before counting turns on, so a new scope starts from zero.
    allocationCalls = 0;
    releaseCalls = 0;
    counting = true;
}

AllocationCount::~AllocationCount()
{
    stop();
}

void AllocationCount::stop()
{
    counting = false;
}

long AllocationCount::allocations() const
{
    return allocationCalls.load();
}

long AllocationCount::releases() const
{
    return releaseCalls.load();
}

bool allocationCounterSeesCalls()
{
    AllocationCount count;
    // Volatile pointers keep the compiler from removing these allocate-and-release pairs.
    void* volatile raw = std::malloc(16);
    std::free(raw);
    std::vector<int>* volatile v = new std::vector<int>(8);
    delete v;
    count.stop();
    // malloc, and new for the vector and for its elements; each released.
    return count.allocations() >= 3 && count.releases() >= 3;
}
} // namespace quavel::test
