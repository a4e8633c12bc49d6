// Counts calls into the allocator so a test can show that audio-thread code
// never allocates. Plain builds replace malloc and friends and operator
// new/delete in the executable that links this; sanitizer builds own the
// allocator, so there the sanitizer's malloc/free hooks do the counting.
//
// Link the target quavel_test_alloc_counter: it is an object library, so the
// replacement allocator always ends up in the executable.
#pragma once

namespace quavel::test
{
// Counts allocations and releases while it lives (or until stop()). The
// counts are process-wide: only one scope may count at a time. They stay
// readable after the scope stopped, until the next scope starts.
class AllocationCount
{
public:
    AllocationCount();
    ~AllocationCount();
    AllocationCount(const AllocationCount&) = delete;
    AllocationCount& operator=(const AllocationCount&) = delete;

    void stop();
    long allocations() const;
    long releases() const;
    long total() const { return allocations() + releases(); }
};

// Allocates and releases through malloc and new while counting; true when
// every one of those calls was seen. Without it a zero count proves nothing.
bool allocationCounterSeesCalls();
} // namespace quavel::test
