#include "engine/core/EvenTransform.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "audiokit/dsp/AkMath.h"
#include "audiokit/dsp/AkRealFft.h"
#include "audiokit/dsp/AkVector.h"
#include "engine/core/EngineMath.h"

EvenTransform* evenTransformCreate(int32_t m)
{
    if (m < 16 || m > 8192 || (m & (m - 1)) != 0)
        return nullptr;
    EvenTransform* t = (EvenTransform*)std::calloc(1, sizeof(EvenTransform));
    if (t == nullptr)
        return nullptr;
    t->size = m;
    t->fft = akRealFftCreate(m);
    t->folded = allocFloats((size_t)m);
    t->re = allocFloats((size_t)m / 2);
    t->im = allocFloats((size_t)m / 2);
    t->sine = allocFloats((size_t)m);
    t->cosine = allocFloats((size_t)m);
    if (t->fft == nullptr || t->folded == nullptr || t->re == nullptr || t->im == nullptr || t->sine == nullptr ||
        t->cosine == nullptr)
    {
        evenTransformDestroy(t);
        return nullptr;
    }
    for (int32_t j = 1; j < m; ++j)
    {
        const double a = M_PI * j / m;
        t->sine[j] = (float)std::sin(a);
        t->cosine[j] = (float)(2.0 * std::cos(a));
    }
    return t;
}

void evenTransformDestroy(EvenTransform* t)
{
    if (t == nullptr)
        return;
    akRealFftDestroy(t->fft);
    std::free(t->folded);
    std::free(t->re);
    std::free(t->im);
    std::free(t->sine);
    std::free(t->cosine);
    std::free(t);
}

namespace
{
// in[i] inside the head (i < count), 0 past it.
inline float headValue(const float* in, int32_t count, int32_t i)
{
    return i < count ? in[i] : 0.0f;
}
} // namespace

void evenTransformExecute(EvenTransform* t, const float* in, float* out)
{
    evenTransformExecuteHead(t, in, t->size, out);
}

AK_WIDER_VECTORS
void evenTransformExecuteHead(EvenTransform* t, const float* in, int32_t count, float* out)
{
    const int32_t m = t->size;
    const int32_t half = m / 2;
    float* y = t->folded;
    // Fold: y[j] = (in[j] + in[m-j]) / 2 - sin(pi j / m) (in[j] - in[m-j]).
    // Its cosine part gives the even outputs, its sine part the steps
    // between neighbouring odd outputs. The direct sum gives out[1].
    // Groups of four whose values all lie past the head fold to 0.
    const float first = headValue(in, count, 0);
    y[0] = 0.5f * (first + in[m]);
    const Float4 zero = splat4(0.0f);
    Float4 odd4 = zero;
    int32_t j = 1;
    for (; j + 4 <= m; j += 4)
    {
        if (j + 8 <= m && j + 7 < count && m - j < count)
        {
            // Eight values, all inside the head: the same element-wise fold,
            // and the odd sum takes the two halves' products lane by lane in
            // the order the four-value steps would.
            const Float8 a8 = load8(in + j);
            const Float8 b8 = reverseLanes(load8(in + m - j - 7));
            const Float8 sine8 = load8(t->sine + j);
            const Float8 cosine8 = load8(t->cosine + j);
            const Float8 folded = splat8(0.5f) * (a8 + b8) - sine8 * (a8 - b8);
            store8(y + j, folded);
            const Float8 products = cosine8 * a8;
            odd4 += lowHalf(products);
            odd4 += highHalf(products);
            j += 4;
            continue;
        }
        if (j >= count && m - j - 3 >= count)
        {
            store4(y + j, zero);
            continue;
        }
        const Float4 a = j + 3 < count ? load4(in + j)
                                       : Float4{headValue(in, count, j), headValue(in, count, j + 1),
                                                headValue(in, count, j + 2), headValue(in, count, j + 3)};
        Float4 b;
        if (m - j < count)
        {
            b = reverseLanes(load4(in + m - j - 3));
        }
        else
        {
            b = Float4{headValue(in, count, m - j), headValue(in, count, m - j - 1), headValue(in, count, m - j - 2),
                       headValue(in, count, m - j - 3)};
        }
        store4(y + j, splat4(0.5f) * (a + b) - load4(t->sine + j) * (a - b));
        odd4 += load4(t->cosine + j) * a;
    }
    float odd = 0.0f;
    for (; j < m; ++j)
    {
        const float a = headValue(in, count, j), b = headValue(in, count, m - j);
        y[j] = 0.5f * (a + b) - t->sine[j] * (a - b);
        odd += t->cosine[j] * a;
    }
    odd += (odd4[0] + odd4[1]) + (odd4[2] + odd4[3]);
    odd += first - in[m];

    // The real transform returns twice the DFT of y, which the halved fold
    // turns into the plain sums.
    akRealFftForward(t->fft, y, t->re, t->im);
    const float last = t->im[0];
    out[0] = t->re[0];
    out[1] = odd;
    // out[2k] = re[k]; out[2k+1] = out[2k-1] - im[k], four k at a time
    // from k = 4 with a running sum across the lanes.
    int32_t k = 1;
    for (; k < 4; ++k)
    {
        out[2 * k] = t->re[k];
        odd -= t->im[k];
        out[2 * k + 1] = odd;
    }
    for (; k < half; k += 4)
    {
        const Float4 step = load4(t->im + k);
        Float4 sum = step + __builtin_shufflevector(zero, step, 0, 4, 5, 6);
        sum += __builtin_shufflevector(zero, sum, 0, 1, 4, 5);
        const Float4 odds = splat4(odd) - sum;
        const Float4 evens = load4(t->re + k);
        store4(out + 2 * k, __builtin_shufflevector(evens, odds, 0, 4, 1, 5));
        store4(out + 2 * k + 4, __builtin_shufflevector(evens, odds, 2, 6, 3, 7));
        odd = odds[3];
    }
    out[m] = last;
}
