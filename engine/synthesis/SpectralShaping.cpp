#include "engine/synthesis/SpectralShaping.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "audiokit/dsp/AkMath.h"
#include "audiokit/dsp/AkVector.h"
#include "engine/core/RoundMath.h"
#include "engine/synthesis/SynthesisMath.h"

namespace
{
// Taper of the moving spectral EQ over the lowest positions.
constexpr float kLowTaper[10] = {0.0f, 0.0f, 0.05f, 0.08f, 0.15f, 0.2f, 0.3f, 0.4f, 0.5f, 0.75f};

// x wrapped into [0, 60); non-finite positions read position 0.
float wrapPattern(float x)
{
    if (!std::isfinite(x))
        return 0.0f;
    if (x < 0.0f || x >= (float)kPatternLength)
    {
        x = exactFmod(x, (float)kPatternLength);
        if (x < 0.0f)
            x += (float)kPatternLength;
        // Adding 60 to a tiny negative value can round up to 60 itself.
        if (x >= (float)kPatternLength)
            x = 0.0f;
    }
    return x;
}

// melPositionOf, inline for the per-partial loops below.
inline float melPosition(float frequencyHz)
{
    return 40.0f * akLog10(1.0f + frequencyHz / 700.0f);
}

// True when every value is 0 of either sign: no bit but the sign is set in
// any of them (so a NaN or a denormal is not zero). Four values at a time;
// patterns are short and usually flat, so the whole pattern is read.
bool allZero(const float* values, int count)
{
    Int4 any = splatInt4(0);
    int i = 0;
    for (; i + 4 <= count; i += 4)
        any |= (Int4)load4(values + i);
    int32_t rest = any[0] | any[1] | any[2] | any[3];
    for (; i < count; ++i)
    {
        int32_t bits;
        std::memcpy(&bits, values + i, sizeof bits);
        rest |= bits;
    }
    return (rest & 0x7fffffff) == 0;
}

float readPattern(const float* pattern, float x, int* index)
{
    const int j = (int)x;
    *index = j;
    return pattern[j] + (x - (float)j) * (pattern[j + 1] - pattern[j]);
}
} // namespace

float melPositionOf(float frequencyHz)
{
    return melPosition(frequencyHz);
}

int retune(const VoiceSettings* voice, Partial* partials, int count, float f0Hz, float ratio, float fmaxHz)
{
    int ratios = voice->numHarmRatios;
    if (ratios > kHarmRatioCount)
        ratios = kHarmRatioCount;
    for (int i = 0; i < count; ++i)
    {
        float F = partials[i].frequencyHz;
        switch (voice->frequencyStrategy)
        {
        case 0:
            F = ratio * F;
            break;
        case 1:
            F = std::pow(partials[i].slot, voice->stretchCoefficient) * f0Hz * ratio;
            break;
        case 2:
            F = i < ratios ? f0Hz * voice->harmRatios[i] * ratio : ratio * F;
            break;
        default:
            break;
        }
        if (F > fmaxHz)
        {
            partials[i].frequencyHz = 0.0f;
            return i - 1;
        }
        partials[i].frequencyHz = F;
    }
    return count;
}

void applySpectralEq(const VoiceSettings* voice, float eqOffset, Partial* partials, int count)
{
    // A flat pattern adds 0 dB wherever it is read.
    if (allZero(voice->eq, kEqPoints + 1))
        return;
    const bool tapered = voice->spectralEqType == 1 || voice->spectralEqType == 2;
    for (int p = 0; p < count; ++p)
    {
        const float x = wrapPattern(melPosition(partials[p].frequencyHz) + eqOffset);
        int j;
        float gain = readPattern(voice->eq, x, &j);
        if (tapered && x < 10.0f)
            gain *= kLowTaper[j];
        partials[p].levelDb += gain;
    }
}

void applyHarmonicEq(const VoiceSettings* voice, Partial* partials, int count)
{
    if (allZero(voice->harmonicEq, kHarmonicEqPoints))
        return;
    const int limit = count < kHarmonicEqPoints ? count : kHarmonicEqPoints;
    for (int p = 0; p < limit; ++p)
    {
        const float slot = partials[p].slot;
        if (!(slot < 31.5f))
            break;
        const int k = roundHalfAwayToInt(slot);
        if (k < 0)
            continue;
        partials[p].levelDb += voice->harmonicEq[k];
    }
}

void applyPan(const VoiceSettings* voice, float panOffset, Partial* partials, int count)
{
    const int type = voice->panningType;
    for (int p = 0; p < count; ++p)
    {
        if (type >= 1 && type <= 4)
        {
            const float x = wrapPattern(melPosition(partials[p].frequencyHz) + panOffset);
            int j;
            partials[p].slot = readPattern(voice->panData, x, &j);
        }
        else
        {
            // "Regular pan" (other values are treated alike).
            partials[p].slot = voice->panData[0];
        }
    }
}

void noisePan(const VoiceSettings* voice, float panOffset, const PanLawTables* laws, float melPosition, float* left,
              float* right)
{
    float pan = voice->panData[0];
    if (voice->panningType >= 1 && voice->panningType <= 4)
    {
        const float x = melPosition + panOffset + 0.5f;
        int n = std::isfinite(x) ? (int)exactFmod(x, (float)kPatternLength) : 0;
        if (n < 0)
            n += kPatternLength;
        if (n >= kPatternLength)
            n = 0;
        pan = voice->panData[n];
    }
    panGains(laws->compromise, pan, left, right);
}
