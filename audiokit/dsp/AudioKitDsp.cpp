#include "audiokit/dsp/AudioKitDsp.h"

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
