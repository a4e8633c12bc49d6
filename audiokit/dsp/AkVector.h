// The vector kit of the engine and the effects: lane types (GCC's generic
// vector extension, which clang shares), loads and stores, broadcasts,
// gathers, shuffles, masks and folds. Lane arithmetic is plain IEEE single
// or double precision, one operation per lane, so a lane rounds exactly as
// the same scalar expression does.
//
// Wider copies. A function marked AK_WIDER_VECTORS is compiled twice, for
// AVX2 and for the baseline, and the loader picks one copy per machine.
// Element-wise IEEE operations give the same results in both (no FMA, so
// nothing is contracted differently).
//
// The one rule for eight-lane values (Float8, Int8, Double4): they never
// cross a call. An AVX2 copy passes them in 256-bit registers, the baseline
// in memory: a helper compiled once but called from both copies would get
// them the wrong way from one of them. Every helper that takes or returns
// one is force-inlined (AK_LANE_INLINE): each copy then builds it with its
// own instruction set. The same holds for lambdas inside such a function
// (they inline too).
//
// Shuffles are written with __builtin_shufflevector, which GCC 12 and
// clang 14 both accept, with constant lane indices.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Marks a function whose loops run with wider vectors on processors that
// have them. GCC only: clang wants the attribute on every declaration too,
// and builds (the fuzzers) that use clang take the baseline copy alone.
// Sanitizer builds take it alone as well: the loader runs the copy-picking
// function before a sanitizer's runtime is set up, and an instrumented one
// crashes there. QUAVEL_BASELINE_ONLY (a build option) compiles the
// baseline copies only, so that a test tree can compare both on a machine
// that has AVX2.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && !defined(__SANITIZE_THREAD__) && \
    !defined(__SANITIZE_ADDRESS__) && !defined(QUAVEL_BASELINE_ONLY)
#define AK_WIDER_VECTORS __attribute__((target_clones("avx2", "default")))
#else
#define AK_WIDER_VECTORS
#endif

// Helpers on lane values, and loop bodies meant to be built into each copy of
// their caller, are inlined into it (see above).
#define AK_LANE_INLINE inline __attribute__((always_inline))

// GCC and clang note at every use of an eight-lane helper that such a value
// would pass differently without AVX. By the rule above none is ever passed
// (the helpers are inlined), so the note is off in every unit that includes
// the kit; a new helper must follow the rule rather than rely on the note.
#pragma GCC diagnostic ignored "-Wpsabi"

typedef float Float2 __attribute__((vector_size(8)));
typedef float Float4 __attribute__((vector_size(16)));
typedef int32_t Int4 __attribute__((vector_size(16)));
typedef double Double2 __attribute__((vector_size(16)));
typedef float Float8 __attribute__((vector_size(32)));
typedef int32_t Int8 __attribute__((vector_size(32)));
typedef double Double4 __attribute__((vector_size(32)));

// Number of lanes of a vector type.
template <typename V>
constexpr int laneCount()
{
    return (int)(sizeof(V) / sizeof(V{}[0]));
}

// Unaligned load and store of a whole vector.
template <typename V, typename T>
AK_LANE_INLINE V loadLanes(const T* p)
{
    V v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

template <typename V, typename T>
AK_LANE_INLINE void storeLanes(T* p, V v)
{
    std::memcpy(p, &v, sizeof(v));
}

// x in every lane (subtracting a +0 vector changes no value, not even a
// zero's sign).
template <typename V, typename T>
AK_LANE_INLINE V splatLanes(T x)
{
    return x - V{};
}

// The four-lane names most loops use.
AK_LANE_INLINE Float4 load4(const float* p)
{
    return loadLanes<Float4>(p);
}

AK_LANE_INLINE Int4 load4i(const int32_t* p)
{
    return loadLanes<Int4>(p);
}

AK_LANE_INLINE void store4(float* p, Float4 v)
{
    storeLanes(p, v);
}

AK_LANE_INLINE Float4 splat4(float x)
{
    return splatLanes<Float4>(x);
}

AK_LANE_INLINE Int4 splatInt4(int32_t x)
{
    return splatLanes<Int4>(x);
}

AK_LANE_INLINE Float8 load8(const float* p)
{
    return loadLanes<Float8>(p);
}

AK_LANE_INLINE void store8(float* p, Float8 v)
{
    storeLanes(p, v);
}

AK_LANE_INLINE Float8 splat8(float x)
{
    return splatLanes<Float8>(x);
}

AK_LANE_INLINE Int8 splatInt8(int32_t x)
{
    return splatLanes<Int8>(x);
}

// |x| per lane: the sign bit cleared (a NaN stays NaN).
AK_LANE_INLINE Float4 absLanes(Float4 x)
{
    return (Float4)((Int4)x & splatInt4(0x7fffffff));
}

AK_LANE_INLINE Float8 absLanes(Float8 x)
{
    return (Float8)((Int8)x & splatInt8(0x7fffffff));
}

// The lanes in reverse order.
AK_LANE_INLINE Float4 reverseLanes(Float4 v)
{
    return __builtin_shufflevector(v, v, 3, 2, 1, 0);
}

AK_LANE_INLINE Float8 reverseLanes(Float8 v)
{
    return __builtin_shufflevector(v, v, 7, 6, 5, 4, 3, 2, 1, 0);
}

// Four floats from lo and four from hi as one eight-lane vector, and its
// halves back.
AK_LANE_INLINE Float8 joinHalves(Float4 lo, Float4 hi)
{
    return __builtin_shufflevector(lo, hi, 0, 1, 2, 3, 4, 5, 6, 7);
}

AK_LANE_INLINE Float4 lowHalf(Float8 v)
{
    return __builtin_shufflevector(v, v, 0, 1, 2, 3);
}

AK_LANE_INLINE Float4 highHalf(Float8 v)
{
    return __builtin_shufflevector(v, v, 4, 5, 6, 7);
}

// For non-negative indices, the values at 2 index and 2 index + 1 of pairs:
// a table that keeps each entry next to its rise to the following one, so
// that one 8-byte load per lane fetches both. The offsets go through
// memory: cheaper than taking each lane out of the register.
AK_LANE_INLINE void gatherPairs(const float* pairs, Int4 index, Float4* value, Float4* rise)
{
    uint32_t offset[4];
    const Int4 twice = index + index;
    std::memcpy(offset, &twice, sizeof(offset));
    double q[4];
    for (int j = 0; j < 4; ++j)
        std::memcpy(&q[j], pairs + offset[j], sizeof(double));
    const Float4 low = (Float4)(Double2{q[0], q[1]});
    const Float4 high = (Float4)(Double2{q[2], q[3]});
    *value = __builtin_shufflevector(low, high, 0, 2, 4, 6);
    *rise = __builtin_shufflevector(low, high, 1, 3, 5, 7);
}

AK_LANE_INLINE void gatherPairs(const float* pairs, Int8 index, Float8* value, Float8* rise)
{
    uint32_t offset[8];
    const Int8 twice = index + index;
    std::memcpy(offset, &twice, sizeof(offset));
    double q[8];
    for (int j = 0; j < 8; ++j)
        std::memcpy(&q[j], pairs + offset[j], sizeof(double));
    // Lanes 0, 1, 4, 5 and 2, 3, 6, 7, so that the split into values and
    // rises stays within each half of the register.
    const Float8 low = (Float8)(Double4{q[0], q[1], q[4], q[5]});
    const Float8 high = (Float8)(Double4{q[2], q[3], q[6], q[7]});
    *value = __builtin_shufflevector(low, high, 0, 2, 8, 10, 4, 6, 12, 14);
    *rise = __builtin_shufflevector(low, high, 1, 3, 9, 11, 5, 7, 13, 15);
}

// The lanes folded from lane 0 up: op(op(op(v[0], v[1]), v[2]), ...).
template <typename V, typename Op>
AK_LANE_INLINE auto foldLanes(V v, Op op) -> decltype(op(v[0], v[0]))
{
    auto result = v[0];
    for (int j = 1; j < laneCount<V>(); ++j)
        result = op(result, v[j]);
    return result;
}

// The sum of the lanes of an integer vector (the order cannot matter).
template <typename V>
AK_LANE_INLINE int32_t sumLanes(V v)
{
    int32_t sum = 0;
    for (int j = 0; j < laneCount<V>(); ++j)
        sum += v[j];
    return sum;
}
