/*
 * Builds the fixed analysis windows once from the config and applies them each hop. windowsCreate
 * allocates the Hann table and two semicircle tables and precomputes their gains in dB. If any
 * allocation fails, it hands the partly built struct to windowsDestroy. The apply functions take
 * their lengths from the shared config, so the config must outlive the windows. linearToDbSpectrum
 * turns magnitudes into floored dB for the per-bin loops.
 */
#include "engine/core/AnalysisWindows.h"

#include <cmath>
#include <cstdlib>
#include "audiokit/dsp/AkMath.h"
#include "audiokit/dsp/AkVector.h"
#include "audiokit/dsp/AudioKitDsp.h"
#include "engine/core/AnalysisMath.h"
#include "engine/core/EngineMath.h"

namespace
{
// Fills sqrt(1 - r^2), where r runs from -1 at i = 0 to 1 at i = length - 1, so both ends are 0.
// For example, length 5 gives a = 2 and the values 0, 0.866, 1, 0.866, 0. With length 1, r is 0/0,
// which is NaN; v > 0 is then false and the single value becomes 0.
void fillSemicircle(float* w, int length)
{
    const double a = (length - 1) / 2.0;
    for (int i = 0; i < length; ++i)
    {
        const double r = (i - a) / a;
        const double v = 1.0 - r * r;
        w[i] = v > 0.0 ? (float)std::sqrt(v) : 0.0f;
    }
}
} // namespace

AnalysisWindows* windowsCreate(const EngineConfig* config)
{
    AnalysisWindows* w = (AnalysisWindows*)std::calloc(1, sizeof(AnalysisWindows));
    if (w == nullptr)
        return nullptr;
    const int n = config->frameSize;
    w->config = config;
    w->hann = allocFloats((size_t)n + 1);
    w->pitchWindowShape = allocFloats((size_t)config->pitchWindowSize);
    w->frameSemicircle = allocFloats((size_t)n + 1);
    if (w->hann == nullptr || w->pitchWindowShape == nullptr || w->frameSemicircle == nullptr)
    {
        windowsDestroy(w);
        return nullptr;
    }
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
    {
        // This is a periodic Hann: it divides by n, not n - 1, so hann[0] is 0 and the shape
        // repeats every n samples. The copy into hann[n] continues that period by one entry.
        w->hann[i] = (float)(0.5 - 0.5 * std::cos(2.0 * M_PI * i / n));
        sum += w->hann[i];
    }
    w->hann[n] = w->hann[0];
    // A periodic Hann sums to n/2. For n = 1024 the sum is 512, which gives a gain of about 54.2
    // dB.
    w->hannGainDb = linearToDb((float)sum);
    fillSemicircle(w->pitchWindowShape, config->pitchWindowSize);
    w->pitchWindowGainDb = linearToDb(config->pitchWindowSize * 0.7834f);
    fillSemicircle(w->frameSemicircle, n);
    w->frameSemicircle[n] = w->frameSemicircle[0];
    return w;
}

void windowsDestroy(AnalysisWindows* windows)
{
    if (windows == nullptr)
        return;
    std::free(windows->hann);
    std::free(windows->pitchWindowShape);
    std::free(windows->frameSemicircle);
    std::free(windows);
}

float applyHann(const AnalysisWindows* windows, float* buffer)
{
    const int n = windows->config->frameSize;
    for (int i = 0; i < n; ++i)
        buffer[i] *= windows->hann[i];
    return windows->hannGainDb;
}

void applyPitchWindow(const AnalysisWindows* windows, float* buffer)
{
    const int n = windows->config->pitchWindowSize;
    for (int i = 0; i < n; ++i)
        buffer[i] *= windows->pitchWindowShape[i];
}

AK_WIDER_VECTORS
float applyHannTo(const AnalysisWindows* windows, const float* __restrict in, float* __restrict out)
{
    const int n = windows->config->frameSize;
    const float* __restrict w = windows->hann;
    for (int i = 0; i < n; ++i)
        out[i] = in[i] * w[i];
    return windows->hannGainDb;
}

AK_WIDER_VECTORS
void applyPitchWindowTo(const AnalysisWindows* windows, const float* __restrict in, float* __restrict out)
{
    const int n = windows->config->pitchWindowSize;
    const float* __restrict w = windows->pitchWindowShape;
    for (int i = 0; i < n; ++i)
        out[i] = in[i] * w[i];
}

AK_WIDER_VECTORS
void linearToDbSpectrum(const float* __restrict magnitude, float* __restrict db, int n, float offsetDb)
{
    // One pass: the log of each positive normal value as akLog10Array
    // computes it (akLog10Normal). Zeros read -120 dB before the offset, as
    // in linearToDb. Negative, subnormal and non-finite values (rare here)
    // take linearToDb in a second pass; the first one notes whether there
    // are any.
    uint32_t special = 0;
    for (int i = 0; i < n; ++i)
    {
        const float x = magnitude[i];
        // The test fails for negative, subnormal, infinite and NaN values (NaN fails both
        // comparisons). Zero is excluded because the main pass maps it to -120 dB itself. The flag
        // is OR-ed in rather than branched on, so the loop stays straight-line.
        special |= (uint32_t)(!(x >= 1.17549435e-38f && x <= 3.40282347e38f) && x != 0.0f);
        // Special values also get an entry here; the second pass overwrites every one of them.
        db[i] = analysisDbFloor((x == 0.0f ? -120.0f : 20.0f * akLog10Normal(x)) - offsetDb);
    }
    if (special == 0)
        return;
    for (int i = 0; i < n; ++i)
    {
        const float x = magnitude[i];
        // For example, x = -2 goes through linearToDb's fabs and reads about 6.02 dB before the
        // offset.
        if (!(x >= 1.17549435e-38f && x <= 3.40282347e38f) && x != 0.0f)
            db[i] = analysisDbFloor(linearToDb(x) - offsetDb);
    }
}
