#include "engine/effects/Waveshaper.h"

#include <cmath>
#include <cstring>

#include "audiokit/dsp/AkMath.h"
#include "audiokit/dsp/AkVector.h"

namespace
{
// One channel, in place.
AK_WIDER_VECTORS
void shapeChannel(float* samples, int n, float mult, float post)
{
    for (int i = 0; i < n; ++i)
        samples[i] = atanNear(mult * samples[i]) * post;
}
} // namespace

void waveshaperProcess(const BusSettings* bus, float* left, float* right, int n)
{
    if (bus->distortionOn == 0)
        return;
    const float mult = bus->distortionMultiplier;
    const float post = bus->distortionPostGain;
    // A group whose voices all sit in the centre carries the same samples in
    // both channels: those are shaped once.
    const bool same = n > 0 && left != right && std::memcmp(left, right, (size_t)n * sizeof(float)) == 0;
    shapeChannel(left, n, mult, post);
    if (same)
        std::memcpy(right, left, (size_t)n * sizeof(float));
    else
        shapeChannel(right, n, mult, post);
}
