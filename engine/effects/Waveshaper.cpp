#include "engine/effects/Waveshaper.h"

#include <cmath>

void waveshaperProcess(const BusSettings* bus, float* left, float* right, int n)
{
    if (bus->distortionOn == 0)
        return;
    const float mult = bus->distortionMultiplier;
    const float post = bus->distortionPostGain;
    for (int i = 0; i < n; ++i)
    {
        left[i] = std::atan(mult * left[i]) * post;
        right[i] = std::atan(mult * right[i]) * post;
    }
}
