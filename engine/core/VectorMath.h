// Four-lane float and int vectors (GCC vector extensions) for the analysis
// loops that the compiler does not vectorise on its own. Lane arithmetic is
// plain IEEE single precision, one operation per lane, so a lane rounds
// exactly as the same scalar expression does.
#pragma once

#include <cstdint>
#include <cstring>

typedef float Float4 __attribute__((vector_size(16)));
typedef int32_t Int4 __attribute__((vector_size(16)));

inline Float4 splat4(float x)
{
    return Float4{x, x, x, x};
}

inline Int4 splatInt4(int32_t x)
{
    return Int4{x, x, x, x};
}

// Unaligned load and store of four floats.
inline Float4 load4(const float* p)
{
    Float4 v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

inline void store4(float* p, Float4 v)
{
    std::memcpy(p, &v, sizeof(v));
}

inline Int4 load4i(const int32_t* p)
{
    Int4 v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

// The four lanes in reverse order.
inline Float4 reverse4(Float4 v)
{
#if defined(__clang__)
    return __builtin_shufflevector(v, v, 3, 2, 1, 0);
#else
    return __builtin_shuffle(v, Int4{3, 2, 1, 0});
#endif
}

// For four non-negative indices, the values at 2 index and 2 index + 1 of
// pairs: a table that keeps each entry next to its rise to the following
// one, so that one 8-byte load per lane fetches both.
inline void gatherPairs4(const float* pairs, Int4 index, Float4* value, Float4* rise)
{
    typedef double Double2 __attribute__((vector_size(16)));
    // The offsets go through memory: cheaper than taking each lane out of
    // the register.
    uint32_t offset[4];
    const Int4 twice = index + index;
    std::memcpy(offset, &twice, sizeof(offset));
    double q0, q1, q2, q3;
    std::memcpy(&q0, pairs + offset[0], sizeof(double));
    std::memcpy(&q1, pairs + offset[1], sizeof(double));
    std::memcpy(&q2, pairs + offset[2], sizeof(double));
    std::memcpy(&q3, pairs + offset[3], sizeof(double));
    const Float4 low = (Float4)(Double2{q0, q1});
    const Float4 high = (Float4)(Double2{q2, q3});
#if defined(__clang__)
    *value = __builtin_shufflevector(low, high, 0, 2, 4, 6);
    *rise = __builtin_shufflevector(low, high, 1, 3, 5, 7);
#else
    *value = __builtin_shuffle(low, high, Int4{0, 2, 4, 6});
    *rise = __builtin_shuffle(low, high, Int4{1, 3, 5, 7});
#endif
}
