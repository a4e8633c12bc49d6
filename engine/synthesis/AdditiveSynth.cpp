#include "engine/synthesis/AdditiveSynth.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "audiokit/dsp/AkMath.h"
#include "audiokit/dsp/AkVector.h"
#include "engine/core/EngineMath.h"
#include "engine/core/RoundMath.h"
#include "engine/synthesis/SynthesisMath.h"
#include "engine/tables/HannKernelTable.h"

namespace
{
// cos of a table position (in steps of 2 pi / frameSize), wrapped into the
// period and interpolated linearly.
inline float tableCos(const float* table, int size, float position)
{
    float p = position;
    if (p < 0.0f || p >= (float)size)
    {
        p = exactFmod(p, (float)size);
        if (p < 0.0f)
            p += (float)size;
    }
    int i = (int)p;
    if (i >= size)
        i = size - 1;
    const float frac = p - (float)i;
    return table[i] + frac * (table[i + 1] - table[i]);
}

// One partial's taps added to a run of bins that lie inside the spectrum.
inline void addTaps(const float* __restrict kernel, float c, float sn, float panLeft, float panRight,
                    float* __restrict lr, float* __restrict li, float* __restrict rr, float* __restrict ri)
{
    for (int i = 0; i < kHannKernelColumns; ++i)
    {
        const float re = kernel[i] * c;
        const float im = kernel[i] * sn;
        lr[i] += re * panLeft;
        li[i] += im * panLeft;
        rr[i] += re * panRight;
        ri[i] += im * panRight;
    }
}

inline void addTapsMono(const float* __restrict kernel, float c, float sn, float* __restrict lr,
                        float* __restrict li)
{
    for (int i = 0; i < kHannKernelColumns; ++i)
    {
        lr[i] += kernel[i] * c;
        li[i] += kernel[i] * sn;
    }
}

// Bit k of the result set when lane k of a comparison is true.
inline int laneMask4(Int4 m)
{
#if defined(__SSE__)
    return __builtin_ia32_movmskps((Float4)m);
#else
    return (m[0] & 1) | (m[1] & 2) | (m[2] & 4) | (m[3] & 8);
#endif
}

// The walk of the match: from j on while the next entry of hz (count
// entries) lies strictly closer to x, each distance |hz - x| computed as the
// scalar walk does; returns where it stops. Eight comparisons at a time
// while eight more entries follow, then four, then one by one; the first
// entry not closer than its predecessor (a NaN distance never is) ends it.
inline int walkCloser(const float* hz, int count, int j, float x)
{
    const Int4 magnitude = splatInt4(0x7fffffff);
    const Float4 xs = splat4(x);
    while (j + 8 < count)
    {
        const Float4 a = (Float4)((Int4)(load4(hz + j) - xs) & magnitude);
        const Float4 b = (Float4)((Int4)(load4(hz + j + 4) - xs) & magnitude);
        const Float4 aNext = (Float4)((Int4)(load4(hz + j + 1) - xs) & magnitude);
        const Float4 bNext = (Float4)((Int4)(load4(hz + j + 5) - xs) & magnitude);
        const int closer = laneMask4(aNext < a) | (laneMask4(bNext < b) << 4);
        if (closer != 0xff)
            return j + __builtin_ctz((unsigned)~closer);
        j += 8;
    }
    while (j + 4 < count)
    {
        const Float4 here = (Float4)((Int4)(load4(hz + j) - xs) & magnitude);
        const Float4 next = (Float4)((Int4)(load4(hz + j + 1) - xs) & magnitude);
        const int closer = laneMask4(next < here);
        if (closer != 0xf)
            return j + __builtin_ctz((unsigned)~closer);
        j += 4;
    }
    float distance = std::fabs(hz[j] - x);
    while (j + 1 < count)
    {
        const float next = std::fabs(hz[j + 1] - x);
        if (!(next < distance))
            break;
        distance = next;
        ++j;
    }
    return j;
}

int clampBin(int bin, int last)
{
    return bin < 0 ? 0 : (bin > last ? last : bin);
}
} // namespace

AdditiveSynth* additiveCreate(const EngineConfig* config, const PanLawTables* panLaws)
{
    if (config == nullptr || panLaws == nullptr || config->frameSize < 16)
        return nullptr;
    AdditiveSynth* s = (AdditiveSynth*)std::calloc(1, sizeof(AdditiveSynth));
    if (s == nullptr)
        return nullptr;
    const int n = config->frameSize;
    s->cosTable = allocFloats((size_t)n + 1);
    if (s->cosTable == nullptr)
    {
        additiveDestroy(s);
        return nullptr;
    }
    for (int i = 0; i <= n; ++i)
        s->cosTable[i] = (float)std::cos(2.0 * M_PI * (double)i / (double)n);
    // The kernel taps with their signs, for a partial above its nearest bin
    // (set 1) and below it (set 0); tap i lands on bin nearest + i - 6 (above)
    // or nearest + i - 7 (below).
    for (int set = 0; set < 2; ++set)
    {
        const bool above = set == 1;
        const int first = above ? -6 : -7;
        for (int row = 0; row < kHannKernelRows; ++row)
            for (int i = 0; i < kHannKernelColumns; ++i)
            {
                const int k = first + i;
                const float* kernel = kHannKernelTable[row];
                const float t = above ? kernel[kHannKernelCentre + k] : kernel[kHannKernelCentre - k];
                float sign;
                if (k == 0)
                    sign = 1.0f;
                else if (k == 1 || k == -1)
                    sign = -1.0f;
                else
                    sign = ((k > 0) == above) ? 1.0f : -1.0f;
                s->signedKernel[set][row][i] = sign * t;
            }
    }
    s->config = config;
    s->panLaws = panLaws;
    s->hzToFrameBin = (float)n / (float)config->sampleRate;
    s->halfFrameBinHz = (float)config->sampleRate / (2.0f * (float)n);
    s->phasePerHzPerHop = kTwoPi * (float)config->hopSize / (float)config->sampleRate;
    return s;
}

void additiveDestroy(AdditiveSynth* synth)
{
    if (synth == nullptr)
        return;
    std::free(synth->cosTable);
    std::free(synth);
}

namespace
{
// The render for a stereo spectrum, or (Mono) for the left arrays only at
// unit gain.
template <bool Mono>
AK_WIDER_VECTORS void renderPartials(AdditiveSynth* s, int voice, const Partial* partials, int count, float gainDb, int onset,
                    float f0Ratio, const StereoSpectrum* spectrum, int binLimit)
{
    if (voice < 0 || voice >= kSynthVoices)
        return;
    if (count > kMaxPartials)
        count = kMaxPartials;
    const int n = s->config->frameSize;
    const int half = n / 2;
    const int limit = binLimit < half ? binLimit : half;
    float* __restrict leftRe = spectrum->leftRe;
    float* __restrict leftIm = spectrum->leftIm;
    float* __restrict rightRe = spectrum->rightRe;
    float* __restrict rightIm = spectrum->rightIm;
    constexpr bool mono = Mono;
    const float quarter = (float)(n / 4);
    const float toPosition = (float)n / kTwoPi;
    const float* law = s->panLaws->cosine;
    const PartialMemory* prev = s->previous[voice];
    const float* prevHz = s->previousHz[voice];
    PartialMemory* cur = s->current[voice];
    float* curHz = s->currentHz[voice];
    int prevN = s->previousCount[voice];
    if (prevN > kPartialMemory)
        prevN = kPartialMemory;

    // The partials' linear levels first, in a loop that vectorises; levels
    // beyond the inline power's range take the library's.
    float* __restrict levelScale = s->levelScale;
    for (int p = 0; p < count; ++p)
        levelScale[p] = (gainDb + partials[p].levelDb) / 20.0f;
    uint32_t outOfRange = 0;
    for (int p = 0; p < count; ++p)
    {
        const float x = levelScale[p];
        outOfRange |= (uint32_t)!pow10NearRange(x);
        levelScale[p] = pow10Near(x);
    }
    if (outOfRange != 0)
        for (int p = 0; p < count; ++p)
        {
            const float x = (gainDb + partials[p].levelDb) / 20.0f;
            if (!pow10NearRange(x))
                levelScale[p] = std::pow(10.0f, x);
        }

    float lastSlot = NAN, lastLeft = 1.0f, lastRight = 0.0f;
    int g = 0;
    for (int p = 0; p < count; ++p)
    {
        const float F = partials[p].frequencyHz;
        const float L = partials[p].levelDb;
        const float phi = partials[p].phase;
        const float m = F * s->hzToFrameBin;
        if (!std::isfinite(m) || !std::isfinite(L))
        {
            cur[p] = {kDeadPartialHz, 0.0f, 0.0f, 0.0f};
            curHz[p] = kDeadPartialHz;
            continue;
        }
        const int o = roundHalfAwayToInt(m);
        const float X = F * f0Ratio;

        // Match against the previous hop's list, moving forward only.
        bool isNew = true;
        int j = g;
        if (prevN > 0)
        {
            if (j >= prevN)
                j = prevN - 1;
            // On while the next entry lies closer to X.
            if (j + 1 < prevN && std::fabs(prevHz[j + 1] - X) < std::fabs(f0Ratio * prevHz[j] - F))
                j = walkCloser(prevHz, prevN, j + 1, X);
            isNew = onset != 0 || !(std::fabs(prevHz[j] - F) <= s->halfFrameBinHz);
        }
        int e;
        float theta0;
        if (isNew)
        {
            const int whole = (int)m;
            e = whole;
            theta0 = phi - F * s->phasePerHzPerHop + kPi * (m - (float)whole);
        }
        else
        {
            e = (int)prev[j].bin;
            theta0 = prev[j].phase;
            g = j - 10 > 0 ? j - 10 : 0;
        }

        if (o > half - 5 || o < 2)
        {
            cur[p] = {kDeadPartialHz, 0.0f, 0.0f, 0.0f};
            curHz[p] = kDeadPartialHz;
            continue;
        }
        // (o - e) pi keeps the waveform continuous when the partial changes bin.
        float theta = (float)(o - e) * kPi + F * s->phasePerHzPerHop + theta0;
        theta = exactFmod(theta, kTwoPi);
        if (theta < 0.0f)
            theta += kTwoPi;
        if (!(theta < kTwoPi))
            theta = 0.0f;
        cur[p] = {F, theta, (float)o, 0.0f};
        curHz[p] = F;

        // Taps land on bins o - 7 .. o + 6 or o - 6 .. o + 7; a partial whose
        // lowest tap is at or above the limit adds nothing that is kept.
        const bool above = m >= (float)o;
        const int first = above ? -6 : -7;
        const int low = o + first;
        if (low >= limit)
            continue;
        const float amplitude = levelScale[p] * (float)half;
        float panLeft = 1.0f, panRight = 0.0f;
        if constexpr (!mono)
        {
            // A voice's partials mostly share one pan position: its gains
            // are looked up again only when the position changes.
            const float slot = partials[p].slot;
            if (!(slot == lastSlot))
            {
                panGains(law, slot, &lastLeft, &lastRight);
                lastSlot = slot;
            }
            panLeft = lastLeft;
            panRight = lastRight;
        }
        const float position = theta * toPosition;
        const float c = tableCos(s->cosTable, n, position) * amplitude;
        const float sn = tableCos(s->cosTable, n, position - quarter) * amplitude;

        const float delta = std::fabs(m - (float)o);
        int row = roundHalfAwayToInt(delta * 100.0f);
        if (row > kHannKernelRows - 1)
            row = kHannKernelRows - 1;
        const float* kernel = s->signedKernel[above ? 1 : 0][row];
        if (low >= 1 && low + kHannKernelColumns <= limit)
        {
            // All taps on positive bins below the limit: one straight run.
            if constexpr (mono)
                addTapsMono(kernel, c, sn, leftRe + low, leftIm + low);
            else
                addTaps(kernel, c, sn, panLeft, panRight, leftRe + low, leftIm + low, rightRe + low, rightIm + low);
            continue;
        }
        for (int i = 0; i < kHannKernelColumns; ++i)
        {
            int b = low + i;
            if (b >= limit)
                break;
            const float re = kernel[i] * c;
            float im = kernel[i] * sn;
            if (b < 0)
            {
                // Negative frequencies fold back as the complex conjugate.
                b = -b;
                im = -im;
                if (b >= limit)
                    continue;
            }
            if (b == 0)
            {
                leftRe[0] += 2.0f * re * panLeft;
                if constexpr (!mono)
                    rightRe[0] += 2.0f * re * panRight;
                continue;
            }
            leftRe[b] += re * panLeft;
            leftIm[b] += im * panLeft;
            if constexpr (mono)
                continue;
            rightRe[b] += re * panRight;
            rightIm[b] += im * panRight;
        }
    }
    s->previousCount[voice] = count > 0 ? count : 0;
}
} // namespace

void additiveRender(AdditiveSynth* s, int voice, const Partial* partials, int count, float gainDb, int onset,
                    float f0Ratio, const StereoSpectrum* spectrum, int binLimit)
{
    if (spectrum->rightRe == nullptr || spectrum->rightIm == nullptr)
        renderPartials<true>(s, voice, partials, count, gainDb, onset, f0Ratio, spectrum, binLimit);
    else
        renderPartials<false>(s, voice, partials, count, gainDb, onset, f0Ratio, spectrum, binLimit);
}

void additiveEndHop(AdditiveSynth* synth)
{
    // A voice's next render reads its first previousCount entries only.
    for (int v = 0; v < kSynthVoices; ++v)
    {
        int count = synth->previousCount[v];
        if (count > kPartialMemory)
            count = kPartialMemory;
        if (count > 0)
        {
            std::memcpy(synth->previous[v], synth->current[v], (size_t)count * sizeof(PartialMemory));
            std::memcpy(synth->previousHz[v], synth->currentHz[v], (size_t)count * sizeof(float));
        }
    }
}

int peakPartials(const AdditiveSynth* s, const HopAnalysis* hop, Partial* partials)
{
    int count = hop->peakCount;
    if (count > kMaxPeaks)
        count = kMaxPeaks;
    if (count < 0)
        count = 0;
    const int last = s->config->frameSize - 1;
    for (int i = 0; i < count; ++i)
    {
        const SpectralPeak& peak = hop->peaks[i];
        const float f = peak.frequencyHz;
        const float position = f * s->hzToFrameBin;
        int index;
        if (std::fabs(position) < 1073741824.0f)
            index = clampBin(roundHalfAwayToInt(position), last);
        else
        {
            const float bin = std::round(position);
            index = std::isfinite(bin) ? clampBin((int)bin, last) : 0;
        }
        partials[i].frequencyHz = f;
        partials[i].levelDb = hop->envelopeDb[index] - peak.levelDb;
        partials[i].slot = peak.harmonicNumber;
        partials[i].phase = peak.phase;
    }
    return count;
}

float synthesisMaxFrequency(const EngineConfig* config)
{
    const float limit = 0.45f * (float)config->sampleRate;
    return limit < 17000.0f ? limit : 17000.0f;
}

int vocoderPartials(const AdditiveSynth* s, const HopAnalysis* hop, int budget, Partial* partials)
{
    const float f0 = hop->f0Hz;
    if (!(f0 > 0.0f) || !std::isfinite(f0))
        return 0;
    if (budget > kMaxPartials)
        budget = kMaxPartials;
    const float fmax = synthesisMaxFrequency(s->config);
    const int last = s->config->frameSize - 1;
    int count = 0;
    for (int k = 1; k < budget; ++k)
    {
        const float f = (float)k * f0;
        const int index = clampBin((int)(f * s->hzToFrameBin + 0.5f), last);
        partials[count].frequencyHz = f;
        partials[count].levelDb = hop->envelopeDb[index];
        partials[count].slot = (float)k;
        // A vocoder partial that starts fresh starts at phase 0.
        partials[count].phase = 0.0f;
        ++count;
        if (!(f < fmax))
            break;
    }
    return count;
}

float vocoderGainDb(float f0Hz, float stepGainDb)
{
    const float note = 69.0f + 12.0f * std::log2(f0Hz / 440.0f);
    float g = stepGainDb + 12.0f + 4.0f * (note - 60.0f) / 12.0f;
    if (note > 52.0f)
        g += 4.0f * (note - 52.0f) / 12.0f;
    return g;
}
