// Private to the audiokit effects: the loads and scans the effects share,
// on the vector kit's lane types. Each lane does the same IEEE arithmetic as
// the scalar code it replaces.
#pragma once

#include "audiokit/dsp/AkVector.h"

namespace audiokit
{
// Four floats from lo and four from hi as one eight-lane vector, and back.
AK_LANE_INLINE Float8 load4x2(const float* lo, const float* hi) noexcept
{
    return joinHalves(load4(lo), load4(hi));
}

AK_LANE_INLINE void store4x2(float* lo, float* hi, Float8 v) noexcept
{
    store4(lo, lowHalf(v));
    store4(hi, highHalf(v));
}

AK_LANE_INLINE Float2 load2(const float* p) noexcept
{
    return loadLanes<Float2>(p);
}

AK_LANE_INLINE void store2(float* p, Float2 v) noexcept
{
    storeLanes(p, v);
}

// True when none of the count samples is a NaN or an infinity (x - x is 0
// for every finite x and NaN otherwise).
inline bool allFinite(const float* x, int count) noexcept
{
    Float4 sum = {};
    int i = 0;
    for (; i + 4 <= count; i += 4)
    {
        const Float4 v = load4(x + i);
        sum += v - v;
    }
    float rest = 0.0f;
    for (; i < count; ++i)
        rest += x[i] - x[i];
    return sum[0] == 0.0f && sum[1] == 0.0f && sum[2] == 0.0f && sum[3] == 0.0f && rest == 0.0f;
}
} // namespace audiokit
