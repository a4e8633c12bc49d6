#include "audiokit/dsp/AudioKitDsp.h"

#include <cstdint>
#include <cstring>

#include "audiokit/dsp/AkMath.h"
#include "audiokit/dsp/AkVector.h"

float akDotProduct(const float* a, const float* b, int n)
{
    float sum = 0.0f;
    for (int i = 0; i < n; ++i)
        sum += a[i] * b[i];
    return sum;
}

void akInterleave(const float* left, const float* right, float* interleaved, int n)
{
    for (int i = 0; i < n; ++i)
    {
        interleaved[2 * i] = left[i];
        interleaved[2 * i + 1] = right[i];
    }
}

void akDeInterleave(const float* interleaved, float* left, float* right, int n)
{
    for (int i = 0; i < n; ++i)
    {
        left[i] = interleaved[2 * i];
        right[i] = interleaved[2 * i + 1];
    }
}

namespace
{
// Whether x needs the library in akLog10Array: subnormal, infinite, NaN or
// negative (zeros of either sign are handled in the vector pass).
inline uint32_t needsLibrary(float x)
{
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return (uint32_t)(bits - 0x00800000u >= 0x7f000000u) & (uint32_t)((bits & 0x7fffffffu) != 0);
}
} // namespace

AK_WIDER_VECTORS
void akLog10Array(const float* __restrict x, float* __restrict out, int n)
{
    // The vector pass notes whether any value needs the library; a second
    // pass gives those their akLog10 value.
    uint32_t special = 0;
    for (int i = 0; i < n; ++i)
    {
        special |= needsLibrary(x[i]);
        out[i] = x[i] == 0.0f ? -INFINITY : akLog10Normal(x[i]);
    }
    if (special == 0)
        return;
    for (int i = 0; i < n; ++i)
        if (needsLibrary(x[i]))
            out[i] = akLog10(x[i]);
}
