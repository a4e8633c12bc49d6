#include "engine/synthesis/LfPulseGenerator.h"

#include <cmath>
#include <cstring>

#include "engine/tables/GlottalTables.h"

namespace
{
constexpr float kMinRd = 0.30f;
constexpr float kMaxRd = 2.70f;
// Share of the period after which a new period's values may be taken.
constexpr float kPeriodEnd = 0.95f;
// A pulse sample this small counts as the quiet end of a period.
constexpr float kQuiet = 0.001f;
// Pitches the pulses can be made at.
constexpr float kMinF0Hz = 20.0f;

float clampRd(float rd)
{
    if (!std::isfinite(rd))
        return 1.0f;
    return rd < kMinRd ? kMinRd : (rd > kMaxRd ? kMaxRd : rd);
}

float usableF0(float f0, float sampleRate)
{
    if (!std::isfinite(f0) || f0 < kMinF0Hz)
        return kMinF0Hz;
    const float nyquist = 0.5f * sampleRate;
    return f0 > nyquist ? nyquist : f0;
}
} // namespace

float glottalRandomUnit(GlottalRandom* random)
{
    // A linear congruential sequence; 15 bits of it, as 0..32767 / 32767.
    random->state = random->state * 1103515245u + 12345u;
    return (float)((random->state >> 16) & 0x7fff) / 32767.0f;
}

void lfPulseInit(LfPulseGenerator* g, float sampleRate)
{
    std::memset(g, 0, sizeof(*g));
    g->sampleRate = sampleRate;
    g->period = 0.005f;
    g->shimmerGain = 1.0f;
    g->lastF0Hz = 200.0f;
    lfPulseSetRd(g, 1.0f);
}

void lfPulseSetRd(LfPulseGenerator* g, float rdIn)
{
    const double rd = clampRd(rdIn);
    const double ra = (4.8 * rd - 1.0) / 100.0;
    const double rk = (11.8 * rd + 22.4) / 100.0;
    const double d = 1.2 * rk + 0.5;
    const double rg = rk * d / (4.0 * (0.11 * rd - ra * d));
    const double tp = 1.0 / (2.0 * rg);
    const double te = tp * (1.0 + rk);
    const double c2 = std::exp(-(1.0 - te) / ra);
    const double omegaG = M_PI / tp;
    const double s = std::sin(te * omegaG);
    const double x = (((c2 - 1.0) * ra + (1.0 - te) * c2) / (1.0 - c2) - (te - tp) / 2.0) * M_PI * s / (2.0 * tp);
    double alpha = std::log(x) / (tp / 2.0 - te);
    if (!std::isfinite(alpha))
        alpha = 0.0;
    double e0 = -1.0 / (std::exp(alpha * te) * s);
    if (!std::isfinite(e0))
        e0 = 0.0;
    g->ra = (float)ra;
    g->tp = (float)tp;
    g->te = (float)te;
    g->epsilon = (float)(1.0 / ra);
    g->returnFloor = (float)c2;
    g->returnScale = (float)(1.0 - c2);
    g->omegaG = (float)omegaG;
    g->alpha = (float)alpha;
    g->e0 = (float)e0;
}

float lfPulseLevelDb(float rd)
{
    int row = (int)(100.0f * clampRd(rd) - 30.0f);
    row = row < 0 ? 0 : (row >= kGlottalRdRows ? kGlottalRdRows - 1 : row);
    return lfPulseLevelTable[row];
}

void lfPulseGenerate(LfPulseGenerator* g, const LfPulseInputs* in, GlottalRandom* random, float* out, int n)
{
    const float target = usableF0(in->targetF0Hz, g->sampleRate);
    bool periodPending = true;
    if (in->onset)
    {
        g->phase = 0.0f;
        lfPulseSetRd(g, in->rd);
        g->period = 1.0f / target;
        g->lastF0Hz = target;
        periodPending = false;
    }
    float increment = 1.0f / (g->period * g->sampleRate);
    bool jitterPending = true;
    int quietAt = -1;
    bool periodStarts = false;  // this sample is the first of a new period
    for (int i = 0; i < n; ++i)
    {
        if (periodPending && g->phase > kPeriodEnd)
        {
            const float t = (float)i / (float)n;
            g->period = 1.0f / ((1.0f - t) * g->lastF0Hz + t * target);
            increment = 1.0f / (g->period * g->sampleRate);
            lfPulseSetRd(g, in->rd + glottalRandomUnit(random) * in->rdWiggle);
            periodPending = false;
        }
        const float p = g->phase;
        float y;
        if (p <= g->te)
            y = g->e0 * std::exp(g->alpha * p) * std::sin(g->omegaG * p);
        else
            y = -(std::exp(-(p - g->te) / g->ra) - g->returnFloor) / g->returnScale;
        out[i] = y * g->shimmerGain;
        // The quiet end of a period; pulses of a large Rd never fall that
        // low before the period ends, and then the period's first sample
        // (where every pulse starts from 0) serves.
        if (quietAt < 0 && ((p > kPeriodEnd && std::fabs(y) <= kQuiet) || periodStarts))
            quietAt = i;
        periodStarts = false;
        if (p > kPeriodEnd && jitterPending)
        {
            g->phase += glottalRandomUnit(random) * in->jitter;
            g->shimmerGain = 1.0f + glottalRandomUnit(random) * in->shimmer;
            jitterPending = false;
        }
        g->phase += increment;
        if (g->phase >= 1.0f)
        {
            g->phase -= std::floor(g->phase);
            periodPending = true;
            jitterPending = true;
            periodStarts = true;
        }
        if (!(g->phase >= 0.0f))
            g->phase = 0.0f;
    }
    g->lastF0Hz = target;

    // The new level starts at the quiet end of a period, so that no pulse
    // changes level in its middle.
    float gainDb = in->firstPeakDb - lfPulseLevelDb(in->rd);
    float gain = std::isfinite(gainDb) ? std::pow(10.0f, gainDb / 20.0f) : 0.0f;
    if (!std::isfinite(gain))
        gain = 0.0f;
    const int from = in->onset ? 0 : (quietAt < 0 ? n : quietAt);
    for (int i = 0; i < n; ++i)
        out[i] *= i < from ? g->lastGain : gain;
    g->lastGain = gain;
}
