#include "engine/synthesis/SynthesisStage.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "audiokit/dsp/AkMath.h"
#include "audiokit/dsp/AkRealFft.h"
#include "audiokit/dsp/AkVector.h"
#include "engine/core/EngineMath.h"
#include "engine/core/NoiseFloor.h"
#include "engine/core/VoiceModulation.h"
#include "engine/synthesis/DbToLinearTable.h"
#include "engine/synthesis/FormantProcessing.h"
#include "engine/synthesis/NoisePart.h"
#include "engine/synthesis/SpectralShaping.h"
#include "engine/synthesis/SynthesisMath.h"

namespace
{
constexpr int kPsola = 2;
// Sinusoids shared by all voices of a hop (the vocoder's budget).
constexpr int kPartialsPerHop = 512;
// The fade of the sinusoidal part above the harmonic cutoff, in frame bins.
constexpr int kCutoffFadeBins = 5;
// With the vocal-tract model the harmonic region reaches at least this far.
constexpr float kVtfMinCutoffHz = 4000.0f;

bool allocSpectrum(StereoSpectrum* s, size_t bins)
{
    s->leftRe = allocFloats(bins);
    s->leftIm = allocFloats(bins);
    s->rightRe = allocFloats(bins);
    s->rightIm = allocFloats(bins);
    return s->leftRe != nullptr && s->leftIm != nullptr && s->rightRe != nullptr && s->rightIm != nullptr;
}

void freeSpectrum(StereoSpectrum* s)
{
    std::free(s->leftRe);
    std::free(s->leftIm);
    std::free(s->rightRe);
    std::free(s->rightIm);
}

// Whether every voice of the group that may add to a part pans it with the
// same pair of gains in all bins; the pair goes to gains. A part no voice
// adds to counts as mono too (it is never rendered).
bool sharedPan(const EngineSettings* settings, int numVoices, int group, bool noise, bool voiced,
               const float* law, float gains[2])
{
    bool first = true;
    for (int v = 0; v < numVoices; ++v)
    {
        const VoiceSettings* voice = &settings->voices[v];
        if (voice->resynthesisGroup != group)
            continue;
        const int type = voice->synthesisType;
        const bool adds = noise ? voice->skipNoise == 0 && !(voiced && type == kPsola) : (type == 0 || type == 1);
        if (!adds)
            continue;
        if (voice->panningType >= 1 && voice->panningType <= 4)
            return false;
        float left, right;
        panGains(law, voice->panData[0], &left, &right);
        if (first)
        {
            gains[0] = left;
            gains[1] = right;
            first = false;
        }
        else if (left != gains[0] || right != gains[1])
            return false;
    }
    return true;
}

// A frequency as a whole bin: its position (Hz over the bin width) truncated
// and held within 0..bins; a non-finite position reads 0.
size_t clampedBin(float position, size_t bins)
{
    if (!std::isfinite(position) || !(position > 0.0f))
        return 0;
    return position < (float)bins ? (size_t)position : bins;
}

// cos and sin of phase[i] for i in from..to-1; a non-finite phase gives 0
// and 0. The first pass is branch-free and vectorises; phases of magnitude
// 2^20 or more (which a transform's phases never reach) go to the library
// in a second pass.
AK_WIDER_VECTORS
void phaseRotations(const float* __restrict phase, float* __restrict cosOut, float* __restrict sinOut, int from,
                    int to)
{
    uint32_t special = 0;
    for (int i = from; i < to; ++i)
    {
        uint32_t bits;
        std::memcpy(&bits, &phase[i], sizeof bits);
        special |= (uint32_t)((bits & 0x7fffffffu) >= 0x49800000u);
        sinCosNear(phase[i], &sinOut[i], &cosOut[i]);
    }
    if (special == 0)
        return;
    for (int i = from; i < to; ++i)
    {
        const float phi = phase[i];
        if (std::fabs(phi) < 1048576.0f)
            continue;
        const bool finite = std::isfinite(phi);
        cosOut[i] = finite ? std::cos(phi) : 0.0f;
        sinOut[i] = finite ? std::sin(phi) : 0.0f;
    }
}

// Fills the stage's cos and sin of the hop's phases for the noise parts from
// bin `from` up to the synthesis limit; each bin is computed once per hop
// (phaseRotationsFrom holds the lowest bin filled so far). Bins with a
// non-finite phase are skipped by the noise part.
void preparePhaseRotations(SynthesisStage* s, const HopAnalysis* hop, int from)
{
    const int half = s->config->fftSize / 2;
    const int bins = s->config->maxSynthBin < half ? s->config->maxSynthBin : half;
    if (from < 0)
        from = 0;
    const int filled = s->phaseRotationsReady ? s->phaseRotationsFrom : bins;
    const int to = filled < bins ? filled : bins;
    if (from < to)
        phaseRotations(hop->phase, s->phaseCos, s->phaseSin, from, to);
    if (!s->phaseRotationsReady || from < s->phaseRotationsFrom)
        s->phaseRotationsFrom = from;
    s->phaseRotationsReady = 1;
}

// The three parts of a channel's frame; null for a part not produced. The
// sines frame is unscaled with its end offset dc still in; the noise frame is
// unscaled.
struct FrameParts
{
    const float* direct;
    const float* sines;
    float dc;
    float sinesScale;
    const float* noise;
    float noiseScale;
};

// ring[i] += direct + sines + noise for frame samples from..from+count-1,
// the sum taken in that order with 0 for a missing part (as the cleared
// frames gave).
AK_WIDER_VECTORS
void overlapAdd(const FrameParts* p, int32_t from, int32_t count, float* __restrict ring)
{
    const float* __restrict direct = p->direct != nullptr ? p->direct + from : nullptr;
    const float* __restrict sines = p->sines != nullptr ? p->sines + from : nullptr;
    const float* __restrict noise = p->noise != nullptr ? p->noise + from : nullptr;
    const float dc = p->dc, ss = p->sinesScale, ns = p->noiseScale;
    switch ((direct != nullptr ? 4 : 0) | (sines != nullptr ? 2 : 0) | (noise != nullptr ? 1 : 0))
    {
    case 7:
        for (int32_t k = 0; k < count; ++k)
            ring[k] += direct[k] + (sines[k] - dc) * ss + noise[k] * ns;
        break;
    case 6:
        for (int32_t k = 0; k < count; ++k)
            ring[k] += direct[k] + (sines[k] - dc) * ss + 0.0f;
        break;
    case 5:
        for (int32_t k = 0; k < count; ++k)
            ring[k] += direct[k] + 0.0f + noise[k] * ns;
        break;
    case 4:
        for (int32_t k = 0; k < count; ++k)
            ring[k] += direct[k] + 0.0f + 0.0f;
        break;
    case 3:
        for (int32_t k = 0; k < count; ++k)
            ring[k] += 0.0f + (sines[k] - dc) * ss + noise[k] * ns;
        break;
    case 2:
        for (int32_t k = 0; k < count; ++k)
            ring[k] += 0.0f + (sines[k] - dc) * ss + 0.0f;
        break;
    case 1:
        for (int32_t k = 0; k < count; ++k)
            ring[k] += 0.0f + 0.0f + noise[k] * ns;
        break;
    default:
        for (int32_t k = 0; k < count; ++k)
            ring[k] += 0.0f + 0.0f + 0.0f;
        break;
    }
}

// The offset between the ends of a sines frame, 0.5 (x[0] + x[n - 1]) of
// its unscaled inverse transform, from its first `bins` bins (the rest are
// clear): re[0] + sum over k of re[k] (1 + cos 2 pi k / n) + im[k] sin 2 pi k / n.
float sinesEndOffset(const SynthesisStage* s, const float* re, const float* im, size_t bins)
{
    // Four running sums in double (the order of the adds differs from a
    // single sum only far below the float result's rounding).
    Double4 sums = {(double)re[0], 0.0, 0.0, 0.0};
    size_t k = 1;
    for (; k + 4 <= bins; k += 4)
        sums += __builtin_convertvector(load4(re + k), Double4) *
                    __builtin_convertvector(load4(s->frameEndCos + k), Double4) +
                __builtin_convertvector(load4(im + k), Double4) *
                    __builtin_convertvector(load4(s->frameEndSin + k), Double4);
    double sum = (sums[0] + sums[1]) + (sums[2] + sums[3]);
    for (; k < bins; ++k)
        sum += (double)re[k] * (double)s->frameEndCos[k] + (double)im[k] * (double)s->frameEndSin[k];
    return (float)sum;
}

// Adds a sines spectrum (frameSize / 2 bins, the first `bins` of them set)
// with gain g and its end offset dc removed to the even bins of a noise
// spectrum (fftSize / 2 bins): frame bin k is bin 2 k there, and the
// transform twice the size gives the sines frame in its first frameSize
// samples. The factor 2 brings the sines to the noise frame's scale.
void addSinesToNoise(const float* __restrict sRe, const float* __restrict sIm, size_t bins, float g, float dc,
                     float* __restrict nRe, float* __restrict nIm)
{
    const float g2 = 2.0f * g;
    nRe[0] += g2 * (sRe[0] - dc);
    nIm[0] += g2 * sIm[0];
    for (size_t k = 1; k < bins; ++k)
    {
        nRe[2 * k] += g2 * sRe[k];
        nIm[2 * k] += g2 * sIm[k];
    }
}

// A voice's direct samples into the two direct frames: g hann[k] y[k] (y[k]
// alone without a window) panned by left and right, added to the frames, or
// (first) added to 0 in their place.
void addDirect(float* __restrict outLeft, float* __restrict outRight, bool added, int n, float g,
               const float* __restrict hann, const float* __restrict y, float left, float right)
{
    if (hann != nullptr)
    {
        if (added)
            for (int k = 0; k < n; ++k)
            {
                const float w = g * hann[k] * y[k];
                outLeft[k] += left * w;
                outRight[k] += right * w;
            }
        else
            for (int k = 0; k < n; ++k)
            {
                const float w = g * hann[k] * y[k];
                outLeft[k] = 0.0f + left * w;
                outRight[k] = 0.0f + right * w;
            }
        return;
    }
    if (added)
        for (int k = 0; k < n; ++k)
        {
            outLeft[k] += left * y[k];
            outRight[k] += right * y[k];
        }
    else
        for (int k = 0; k < n; ++k)
        {
            outLeft[k] = 0.0f + left * y[k];
            outRight[k] = 0.0f + right * y[k];
        }
}

constexpr int kGlottalSource = 4;
// The compromise pan law's centre entry, for the vocal-tract mix.
constexpr float kCentrePan = 0.5f;
} // namespace

SynthesisStage* synthesisCreate(const EngineConfig* config, const AnalysisWindows* windows)
{
    if (config == nullptr || windows == nullptr || config->frameSize < 16)
        return nullptr;
    SynthesisStage* s = (SynthesisStage*)std::calloc(1, sizeof(SynthesisStage));
    if (s == nullptr)
        return nullptr;
    s->config = config;
    s->windows = windows;
    const size_t n = (size_t)config->frameSize;
    const size_t fft = (size_t)config->fftSize;
    bool ok = allocSpectrum(&s->sinesSpectrum, n / 2) && allocSpectrum(&s->noiseSpectrum, fft / 2);
    for (int c = 0; c < 2 && ok; ++c)
    {
        s->sinesFrame[c] = allocFloats(n);
        s->noiseFrame[c] = allocFloats(fft);
        s->directFrame[c] = allocFloats(n);
        ok = s->sinesFrame[c] != nullptr && s->noiseFrame[c] != nullptr && s->directFrame[c] != nullptr;
    }
    s->melPosition = ok ? allocFloats(n) : nullptr;
    s->phaseCos = allocFloats(fft / 2);
    s->phaseSin = allocFloats(fft / 2);
    s->frameEndCos = allocFloats(n / 2);
    s->frameEndSin = allocFloats(n / 2);
    s->panLaws = ok ? panLawsCreate() : nullptr;
    s->additive = s->panLaws != nullptr ? additiveCreate(config, s->panLaws) : nullptr;
    s->psola = psolaCreate(config);
    s->sineTable = sineTableCreate();
    s->sourceFilter = s->sineTable != nullptr ? sourceFilterCreate(config, s->sineTable) : nullptr;
    s->frameFft = akRealFftCreate(config->frameSize);
    s->fftFft = akRealFftCreate(config->fftSize);
    if (s->melPosition == nullptr || s->additive == nullptr || s->psola == nullptr || s->sourceFilter == nullptr ||
        s->sineTable == nullptr || s->frameFft == nullptr || s->fftFft == nullptr || s->phaseCos == nullptr ||
        s->phaseSin == nullptr || s->frameEndCos == nullptr || s->frameEndSin == nullptr)
    {
        synthesisDestroy(s);
        return nullptr;
    }
    for (size_t i = 0; i < n; ++i)
        s->melPosition[i] = melPositionOf((float)i * config->binHz);
    for (size_t k = 0; k < n / 2; ++k)
    {
        const double angle = 2.0 * M_PI * (double)k / (double)n;
        s->frameEndCos[k] = (float)(1.0 + std::cos(angle));
        s->frameEndSin[k] = (float)std::sin(angle);
    }
    s->tempo = 120;
    s->hopPeakCount = -1;
    s->sinesSetBins[0] = s->sinesSetBins[1] = (int32_t)(n / 2);
    s->noiseSetBins[0] = s->noiseSetBins[1] = (int32_t)(fft / 2);
    dbToLinearTableBuild();
    return s;
}

void synthesisDestroy(SynthesisStage* s)
{
    if (s == nullptr)
        return;
    freeSpectrum(&s->sinesSpectrum);
    freeSpectrum(&s->noiseSpectrum);
    for (int c = 0; c < 2; ++c)
    {
        std::free(s->sinesFrame[c]);
        std::free(s->noiseFrame[c]);
        std::free(s->directFrame[c]);
    }
    std::free(s->melPosition);
    std::free(s->phaseCos);
    std::free(s->phaseSin);
    std::free(s->frameEndCos);
    std::free(s->frameEndSin);
    additiveDestroy(s->additive);
    psolaDestroy(s->psola);
    sourceFilterDestroy(s->sourceFilter);
    panLawsDestroy(s->panLaws);
    sineTableDestroy(s->sineTable);
    akRealFftDestroy(s->frameFft);
    akRealFftDestroy(s->fftFft);
    std::free(s);
}

void synthesisAttachSettings(SynthesisStage* stage, EngineSettings* settings, RunningState* running)
{
    stage->settings = settings;
    stage->running = running;
}

void synthesizeGroup(SynthesisStage* s, const HopAnalysis* hop, const float* voiceRatios, const float* voiceGainsDb,
                     const NoiseFloor* noiseFloor, const float* pitchWindow, const PitchMarkFinder* marks,
                     InputFramer* framer, int32_t writeAt, int group)
{
    const EngineConfig* config = s->config;
    const int n = config->frameSize;
    const int fft = config->fftSize;
    const size_t frameBins = (size_t)n / 2;
    const size_t fftBins = (size_t)fft / 2;

    // 1. Each scratch buffer is cleared when the first voice writes to it;
    // a part no voice produces is left out of the overlap-add.
    EngineSettings* settings = s->settings;
    if (settings == nullptr || s->running == nullptr)
        return;

    // 2. The glottal LFOs, once per call.
    sourceFilterAdvanceLfos(s->sourceFilter, s->beat, s->tick);

    const bool voiced = hop->voiced != 0;
    const int numVoices = activeVoiceCount(settings);
    // The shared phase rotations cover every bin a noise part can read when
    // the synthesis limit lies within the spectrum, as configs built for the
    // engine ensure.
    const bool shareRotations = config->maxSynthBin <= fft / 2;
    const int step = sequencerStepIndex(s->step);
    const float fmax = synthesisMaxFrequency(config);
    const float f0Ratio = hop->previousF0Hz / hop->f0Hz;
    // The harmonic cutoff: partials fade out over five frame bins above it
    // and on voiced hops the noise parts sound only from there up, so bins
    // beyond those ranges are never rendered.
    float cutoff = hop->harmonicCutoffHz;
    if (settings->usesVtfModel && cutoff < kVtfMinCutoffHz)
        cutoff = kVtfMinCutoffHz;
    const int sinesFadeBin = (int)clampedBin(cutoff / config->frameHz, frameBins);
    const int sinesLimit = sinesFadeBin + kCutoffFadeBins;
    const size_t sinesFadeEnd = (size_t)sinesLimit < frameBins ? (size_t)sinesLimit : frameBins;
    NoisePartInputs noiseInputs = {config, s->panLaws, s->melPosition, s->windows->hannGainDb,
                                   shareRotations ? s->phaseCos : nullptr,
                                   shareRotations ? s->phaseSin : nullptr};
    noiseInputs.firstBin = voiced ? (int)clampedBin(cutoff / config->binHz, fftBins) : 0;
    // A part that every voice pans alike is rendered once, unpanned, and
    // panned as a frame: one inverse transform instead of two.
    float sinesGain[2] = {1.0f, 1.0f};
    float noiseGain[2] = {1.0f, 1.0f};
    const bool monoSines = sharedPan(settings, numVoices, group, false, voiced, s->panLaws->cosine, sinesGain);
    const bool monoNoise = sharedPan(settings, numVoices, group, true, voiced, s->panLaws->compromise, noiseGain);
    const StereoSpectrum sinesView = {s->sinesSpectrum.leftRe, s->sinesSpectrum.leftIm,
                                      monoSines ? nullptr : s->sinesSpectrum.rightRe,
                                      monoSines ? nullptr : s->sinesSpectrum.rightIm};
    const StereoSpectrum noiseView = {s->noiseSpectrum.leftRe, s->noiseSpectrum.leftIm,
                                      monoNoise ? nullptr : s->noiseSpectrum.rightRe,
                                      monoNoise ? nullptr : s->noiseSpectrum.rightIm};
    bool sinesCleared = false;
    bool noiseCleared = false;
    bool anySines = false;
    bool anyNoise = false;
    unsigned psolaVoices = 0;    // voices laid by PSOLA this hop
    unsigned glottalVoices = 0;  // voices with a glottal source this hop

    // 3. Every voice of this group, in index order.
    for (int v = 0; v < numVoices; ++v)
    {
        VoiceSettings* voice = &settings->voices[v];
        if (voice->resynthesisGroup != group)
            continue;
        const VoiceRunningState& running = s->running->voices[v];
        const int type = voice->synthesisType;
        const float stepValue = voice->sequencer[step];
        if (voiced && stepValue <= kSequencerGate)
            continue;
        // A voice silenced by the held notes sings nothing, not even noise.
        if (voiceGainsDb[v] <= kSilentVoiceDb)
            continue;
        // PSOLA voices carry no noise part on voiced hops.
        if (!(voiced && type == kPsola) && voice->skipNoise == 0)
        {
            if (shareRotations)
                preparePhaseRotations(s, hop, noisePartFirstSourceBin(&noiseInputs, voice));
            if (!noiseCleared)
            {
                // Only the bins the last hop could set are cleared.
                for (int c = 0; c < (monoNoise ? 1 : 2); ++c)
                {
                    std::memset(c == 0 ? noiseView.leftRe : noiseView.rightRe, 0,
                                (size_t)s->noiseSetBins[c] * sizeof(float));
                    std::memset(c == 0 ? noiseView.leftIm : noiseView.rightIm, 0,
                                (size_t)s->noiseSetBins[c] * sizeof(float));
                    s->noiseSetBins[c] = 0;
                }
            }
            noiseCleared = true;
            const int destinationEnd = noisePartDestinationEnd(&noiseInputs, voice);
            for (int c = 0; c < (monoNoise ? 1 : 2); ++c)
                if (destinationEnd > s->noiseSetBins[c])
                    s->noiseSetBins[c] = destinationEnd;
            anyNoise |= noisePart(&noiseInputs, hop, voice, running.panOffset, &noiseView) != 0;
        }
        if (!voiced)
            continue;

        const float ratio = voiceRatios[v];
        const float stepGainDb = (stepValue - 1.0f) * 16.0f + voiceGainsDb[v];
        int budget = kPartialsPerHop / numVoices;
        if (voice->maxSinusoids < budget)
            budget = voice->maxSinusoids;
        if (budget > kMaxPartials - 1)
            budget = kMaxPartials - 1;

        if (type == 0 || type == 1)
        {
            int count;
            if (type == 0)
            {
                // The peak list depends on the hop only: made once, copied
                // for each voice (which retunes and shapes its copy).
                if (s->hopPeakCount < 0)
                    s->hopPeakCount = peakPartials(s->additive, hop, s->hopPeaks);
                count = s->hopPeakCount;
                std::memcpy(s->partials, s->hopPeaks, (size_t)count * sizeof(Partial));
            }
            else
                count = vocoderPartials(s->additive, hop, budget, s->partials);
            count = retune(voice, s->partials, count, hop->f0Hz, ratio, fmax);
            // Type 0 keeps its first maxSinusoids partials (none when that is
            // negative); the shaping below treats each partial on its own, so
            // the rest need not be shaped.
            if (type == 0 && voice->maxSinusoids < count)
                count = voice->maxSinusoids;
            formantPartials(config, voice, type, hop->envelopeDb, s->partials, count);
            applySpectralEq(voice, running.eqOffset, s->partials, count);
            applyHarmonicEq(voice, s->partials, count);
            applyPan(voice, running.panOffset, s->partials, count);
            const float gainDb = (type == 0 ? stepGainDb : vocoderGainDb(hop->f0Hz, stepGainDb)) +
                                 voice->voiceAdjustmentDb;
            if (!sinesCleared)
            {
                // Only the bins a render may have set are cleared: renders
                // write below the fade's end alone.
                std::memset(sinesView.leftRe, 0, (size_t)s->sinesSetBins[0] * sizeof(float));
                std::memset(sinesView.leftIm, 0, (size_t)s->sinesSetBins[0] * sizeof(float));
                s->sinesSetBins[0] = (int32_t)sinesFadeEnd;
                if (!monoSines)
                {
                    std::memset(sinesView.rightRe, 0, (size_t)s->sinesSetBins[1] * sizeof(float));
                    std::memset(sinesView.rightIm, 0, (size_t)s->sinesSetBins[1] * sizeof(float));
                    s->sinesSetBins[1] = (int32_t)sinesFadeEnd;
                }
            }
            sinesCleared = true;
            additiveRender(s->additive, v, s->partials, count, gainDb, hop->onset, f0Ratio, &sinesView, sinesLimit);
            anySines |= count > 0;
        }
        else if (type == kPsola)
        {
            if (pitchWindow == nullptr || marks == nullptr)
                continue;
            const PsolaInputs in = {hop->f0Hz, hop->onset, marks, pitchWindow};
            psolaSynthesize(s->psola, &in, v, ratio, voice->reverseGrain);
            psolaVoices |= 1u << v;
        }
        else if (type == kGlottalSource)
        {
            const GlottalVoiceInputs in = {ratio * hop->f0Hz,
                                           hop->onset,
                                           hop->rd,
                                           hop->levelDb,
                                           hop->peakCount > 0 ? hop->peaks[0].levelDb : hop->levelDb,
                                           stepGainDb};
            sourceFilterGenerate(s->sourceFilter, v, &voice->glottal, &in);
            glottalVoices |= 1u << v;
        }
        else
        {
            // No sinusoids: the voice's partial memory is cleared.
            additiveRender(s->additive, v, s->partials, 0, 0.0f, hop->onset, f0Ratio, &sinesView);
        }
    }

    // The direct frames are written by the first voice that adds to them (as
    // 0 + its samples, what adding to cleared frames gave), so they need no
    // clearing.
    const bool anyDirect = voiced && (psolaVoices != 0 || glottalVoices != 0);
    bool directWritten = false;

    // 4. PSOLA voices laid this hop, under the analysis Hann window (the
    // buffers slide by one hop, so the windows overlap-add to one), placed by
    // their level and first pan position.
    if (voiced)
    {
        const float* hann = s->windows->hann;
        for (int v = 0; v < numVoices; ++v)
        {
            if ((psolaVoices & (1u << v)) == 0)
                continue;
            const VoiceSettings* voice = &settings->voices[v];
            const float g = std::pow(10.0f, (voice->voiceAdjustmentDb + voiceGainsDb[v]) / 20.0f);
            float left, right;
            panGains(s->panLaws->compromise, voice->panData[0], &left, &right);
            const float* y = psolaOutput(s->psola, v);
            addDirect(s->directFrame[0], s->directFrame[1], directWritten, n, g, hann, y, left, right);
            directWritten = true;
        }
    }

    // 5. The glottal sources of this group, through the vocal tract, in
    // the centre.
    if (voiced && glottalVoices != 0)
    {
        sourceFilterClearSum(s->sourceFilter);
        for (int v = 0; v < numVoices; ++v)
            if ((glottalVoices & (1u << v)) != 0)
                sourceFilterAddVoice(s->sourceFilter, v,
                                     std::pow(10.0f, settings->voices[v].voiceAdjustmentDb / 20.0f));
        sourceFilterRun(s->sourceFilter, hop, noiseFloor != nullptr ? noiseFloor->gateDb : nullptr);
        float left, right;
        panGains(s->panLaws->compromise, kCentrePan, &left, &right);
        const float* y = sourceFilterOutput(s->sourceFilter);
        addDirect(s->directFrame[0], s->directFrame[1], directWritten, n, 1.0f, nullptr, y, left, right);
        directWritten = true;
    }

    // 6. Spectra to frames. The frames stay unscaled until the overlap-add:
    // the scales are powers of two, so scaling there gives the same values.
    const float sinesScale = 0.5f / (float)n;
    const float noiseScale = 0.5f / (float)fft;
    const bool sines = voiced && anySines;
    const size_t fadeEnd = sinesFadeEnd;
    if (sines)
    {
        // Fade the partials out over five bins from the harmonic cutoff; the
        // bins beyond were not rendered.
        for (size_t k = (size_t)sinesFadeBin; k < fadeEnd; ++k)
        {
            const int above = (int)k - sinesFadeBin;
            const float g = 1.0f - (float)above / (float)kCutoffFadeBins;
            s->sinesSpectrum.leftRe[k] *= g;
            s->sinesSpectrum.leftIm[k] *= g;
            if (monoSines)
                continue;
            s->sinesSpectrum.rightRe[k] *= g;
            s->sinesSpectrum.rightIm[k] *= g;
        }
    }
    // With both parts present the sines go into the noise spectrum, and one
    // transform per channel gives both, where that saves transforms: always
    // when the sines are mono and the noise is not, or both are panned per
    // bin; for two mono parts when each has the same gain in both channels
    // (one transform for both channels then, the noise's gain applied to the
    // frame and the sines' taken relative to it).
    const bool centred = sinesGain[0] == sinesGain[1] && noiseGain[0] == noiseGain[1] && noiseGain[0] != 0.0f;
    const bool merged = sines && anyNoise && (!monoNoise || (monoSines && centred));
    if (merged)
    {
        float dc = 0.0f;
        for (int c = 0; c < (monoNoise ? 1 : 2); ++c)
        {
            const bool left = c == 0 || monoSines;
            const float* sRe = left ? s->sinesSpectrum.leftRe : s->sinesSpectrum.rightRe;
            const float* sIm = left ? s->sinesSpectrum.leftIm : s->sinesSpectrum.rightIm;
            float* nRe = c == 0 ? s->noiseSpectrum.leftRe : s->noiseSpectrum.rightRe;
            float* nIm = c == 0 ? s->noiseSpectrum.leftIm : s->noiseSpectrum.rightIm;
            float g = 1.0f;
            if (monoNoise)
                g = sinesGain[0] / noiseGain[0];
            else if (monoSines)
                g = sinesGain[c];
            if (c == 0 || !monoSines)
                dc = sinesEndOffset(s, sRe, sIm, fadeEnd);
            addSinesToNoise(sRe, sIm, fadeEnd, g, dc, nRe, nIm);
            if (2 * (int32_t)fadeEnd > s->noiseSetBins[c])
                s->noiseSetBins[c] = 2 * (int32_t)fadeEnd;
        }
    }
    else if (sines)
    {
        akRealFftInverse(s->frameFft, s->sinesSpectrum.leftRe, s->sinesSpectrum.leftIm, s->sinesFrame[0]);
        if (!monoSines)
            akRealFftInverse(s->frameFft, s->sinesSpectrum.rightRe, s->sinesSpectrum.rightIm, s->sinesFrame[1]);
    }
    // The noise spectrum below the cutoff was left clear on voiced hops (the
    // harmonic region belongs to the partials).
    if (anyNoise)
    {
        akRealFftInverse(s->fftFft, s->noiseSpectrum.leftRe, s->noiseSpectrum.leftIm, s->noiseFrame[0]);
        if (!monoNoise)
            akRealFftInverse(s->fftFft, s->noiseSpectrum.rightRe, s->noiseSpectrum.rightIm, s->noiseFrame[1]);
    }

    // 7. Overlap-add the first frameSize samples into the group's rings. The
    // sum keeps the order direct + sines + noise, with 0 for a missing part.
    float* rings[2];
    framerGroupRings(framer, group, &rings[0], &rings[1]);
    const int32_t ringLength = framer->ringLength;
    const bool separateSines = sines && !merged;
    for (int c = 0; c < 2; ++c)
    {
        // A mono part is panned here, with its scale.
        const float* sinesFrame = s->sinesFrame[monoSines ? 0 : c];
        const float* noiseFrame = s->noiseFrame[monoNoise ? 0 : c];
        // The offset between the frame's ends, removed so that overlap-add
        // does not turn it into steps.
        const float dc = separateSines ? 0.5f * (sinesFrame[0] + sinesFrame[n - 1]) : 0.0f;
        const FrameParts parts = {anyDirect ? s->directFrame[c] : nullptr,
                                  separateSines ? sinesFrame : nullptr,
                                  dc,
                                  monoSines ? sinesScale * sinesGain[c] : sinesScale,
                                  anyNoise ? noiseFrame : nullptr,
                                  monoNoise ? noiseScale * noiseGain[c] : noiseScale};
        int32_t at = writeAt % ringLength;
        if (at < 0)
            at += ringLength;
        int32_t done = 0;
        while (done < n)
        {
            int32_t run = ringLength - at;
            if (run > n - done)
                run = n - done;
            overlapAdd(&parts, done, run, rings[c] + at);
            done += run;
            at = 0;
        }
    }
}

namespace
{
// The LFO settings of every voice record, into the glottal LFOs.
void refreshGlottalLfos(SynthesisStage* stage)
{
    for (int v = 0; v < kMaxVoices; ++v)
        sourceFilterConfigureLfo(stage->sourceFilter, v, &stage->settings->voices[v]);
}
} // namespace

void synthesisEndHop(SynthesisStage* stage)
{
    stage->phaseRotationsReady = 0;
    stage->hopPeakCount = -1;
    additiveEndHop(stage->additive);
}

void clockToSynthesis(SynthesisStage* stage, int32_t beat, int32_t tick, int32_t step)
{
    stage->beat = beat;
    stage->tick = tick;
    stage->step = step;
    if (stage->settings != nullptr)
    {
        if (stage->running != nullptr)
            advanceVoiceModulators(stage->settings, stage->running);
        refreshGlottalLfos(stage);
    }
}

void synthesisSetTempo(SynthesisStage* stage, int32_t bpm)
{
    stage->tempo = bpm;
    if (stage->settings != nullptr)
        refreshGlottalLfos(stage);
}

void synthesisApplySettings(SynthesisStage* stage, float maxNoiseJitter, int32_t vtfAlterationAlgo,
                            float vtfMultiplier, const float* postVtfEq)
{
    sourceFilterApplySettings(stage->sourceFilter, maxNoiseJitter, vtfAlterationAlgo, vtfMultiplier);
    for (int band = 0; band < kPostVtfEqPoints && postVtfEq != nullptr; ++band)
        sourceFilterSetPostEq(stage->sourceFilter, band, postVtfEq[band]);
    // An unknown formant strategy is processed like strategy 0. It is
    // counted here, once per voice, rather than for every partial and bin on
    // the audio thread; the engine reports the count.
    stage->formantErrorVoices = 0;
    if (stage->settings == nullptr)
        return;
    const int count = activeVoiceCount(stage->settings);
    for (int v = 0; v < count; ++v)
        if (!formantStrategyKnown(stage->settings->voices[v].formantStrategy))
            ++stage->formantErrorVoices;
}
