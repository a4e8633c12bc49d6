// Private to the audiokit effects: small fixed-width float vectors (the
// compiler's generic vector extension, so every target gets its own SIMD or
// plain code) and the loads and scans the effects share. Each lane does the
// same IEEE arithmetic as the scalar code it replaces.
#pragma once

#include <cstring>

namespace audiokit
{
using Vec2 = float __attribute__((vector_size(8)));
using Vec4 = float __attribute__((vector_size(16)));
using Mask4 = int __attribute__((vector_size(16)));
// Two four-lane halves; on processors without 256-bit registers each
// operation runs as two four-lane ones.
using Vec8 = float __attribute__((vector_size(32)));
using Mask8 = int __attribute__((vector_size(32)));

inline Vec4 load4(const float* p) noexcept
{
    Vec4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void store4(float* p, Vec4 v) noexcept { std::memcpy(p, &v, sizeof v); }

// Four floats from lo and four from hi as one eight-lane vector, and back.
// Eight-lane values pass by reference: by value they would take a different
// calling convention in the wider copies.
inline void load4x2(Vec8& v, const float* lo, const float* hi) noexcept
{
    v = __builtin_shufflevector(load4(lo), load4(hi), 0, 1, 2, 3, 4, 5, 6, 7);
}

inline void store4x2(float* lo, float* hi, const Vec8& v) noexcept
{
    store4(lo, __builtin_shufflevector(v, v, 0, 1, 2, 3));
    store4(hi, __builtin_shufflevector(v, v, 4, 5, 6, 7));
}

inline void load8(Vec8& v, const float* p) noexcept { std::memcpy(&v, p, sizeof v); }
inline void store8(float* p, const Vec8& v) noexcept { std::memcpy(p, &v, sizeof v); }

// Every lane x (subtracting +0 changes no value, not even a zero's sign).
inline void splat8(Vec8& v, float x) noexcept { v = x - Vec8{}; }

inline Vec2 load2(const float* p) noexcept
{
    Vec2 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void store2(float* p, Vec2 v) noexcept { std::memcpy(p, &v, sizeof v); }

// True when none of the count samples is a NaN or an infinity (x - x is 0
// for every finite x and NaN otherwise).
inline bool allFinite(const float* x, int count) noexcept
{
    Vec4 sum = {};
    int i = 0;
    for (; i + 4 <= count; i += 4)
    {
        const Vec4 v = load4(x + i);
        sum += v - v;
    }
    float rest = 0.0f;
    for (; i < count; ++i)
        rest += x[i] - x[i];
    return sum[0] == 0.0f && sum[1] == 0.0f && sum[2] == 0.0f && sum[3] == 0.0f && rest == 0.0f;
}
} // namespace audiokit
