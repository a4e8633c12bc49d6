#include "engine/synthesis/SynthesisStage.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "audiokit/dsp/AkRealFft.h"
#include "engine/core/EngineMath.h"
#include "engine/core/NoiseFloor.h"
#include "engine/core/VoiceModulation.h"
#include "engine/synthesis/DbToLinearTable.h"
#include "engine/synthesis/FormantProcessing.h"
#include "engine/synthesis/NoisePart.h"
#include "engine/synthesis/SpectralShaping.h"

namespace
{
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

void clearSpectrum(const StereoSpectrum* s, size_t bins)
{
    std::memset(s->leftRe, 0, bins * sizeof(float));
    std::memset(s->leftIm, 0, bins * sizeof(float));
    std::memset(s->rightRe, 0, bins * sizeof(float));
    std::memset(s->rightIm, 0, bins * sizeof(float));
}

// Inverse transform of one channel, scaled by 0.5 / M so that spectra in the
// analysis' scale come back at their own amplitude.
void inverse(AkRealFft* fft, const float* re, const float* im, float* out, int size)
{
    akRealFftInverse(fft, re, im, out);
    const float scale = 0.5f / (float)size;
    for (int k = 0; k < size; ++k)
        out[k] *= scale;
}

// A frequency as a whole bin: its position (Hz over the bin width) truncated
// and held within 0..bins; a non-finite position reads 0.
size_t clampedBin(float position, size_t bins)
{
    if (!std::isfinite(position) || !(position > 0.0f))
        return 0;
    return position < (float)bins ? (size_t)position : bins;
}

// Fills the stage's cos and sin of the hop's phases for the noise parts, once
// per hop. Bins with a non-finite phase are skipped by the noise part.
void preparePhaseRotations(SynthesisStage* s, const HopAnalysis* hop)
{
    if (s->phaseRotationsReady)
        return;
    const int half = s->config->fftSize / 2;
    const int bins = s->config->maxSynthBin < half ? s->config->maxSynthBin : half;
    for (int i = 0; i < bins; ++i)
    {
        const float phi = hop->phase[i];
        const bool finite = std::isfinite(phi);
        s->phaseCos[i] = finite ? std::cos(phi) : 0.0f;
        s->phaseSin[i] = finite ? std::sin(phi) : 0.0f;
    }
    s->phaseRotationsReady = 1;
}

constexpr int kPsola = 2;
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
    s->panLaws = ok ? panLawsCreate() : nullptr;
    s->additive = s->panLaws != nullptr ? additiveCreate(config, s->panLaws) : nullptr;
    s->psola = psolaCreate(config);
    s->sineTable = sineTableCreate();
    s->sourceFilter = s->sineTable != nullptr ? sourceFilterCreate(config, s->sineTable) : nullptr;
    s->frameFft = akRealFftCreate(config->frameSize);
    s->fftFft = akRealFftCreate(config->fftSize);
    if (s->melPosition == nullptr || s->additive == nullptr || s->psola == nullptr || s->sourceFilter == nullptr ||
        s->sineTable == nullptr || s->frameFft == nullptr || s->fftFft == nullptr || s->phaseCos == nullptr ||
        s->phaseSin == nullptr)
    {
        synthesisDestroy(s);
        return nullptr;
    }
    for (size_t i = 0; i < n; ++i)
        s->melPosition[i] = melPositionOf((float)i * config->binHz);
    s->tempo = 120;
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
    additiveDestroy(s->additive);
    psolaDestroy(s->psola);
    sourceFilterDestroy(s->sourceFilter);
    panLawsDestroy(s->panLaws);
    sineTableDestroy(s->sineTable);
    akRealFftDestroy(s->frameFft);
    akRealFftDestroy(s->fftFft);
    std::free(s);
}

void synthesisAttachSettings(SynthesisStage* stage, EngineSettings* settings)
{
    stage->settings = settings;
}

void synthesizeGroup(SynthesisStage* s, const HopAnalysis* hop, const float* voiceRatios,
                     const NoiseFloor* noiseFloor, const float* pitchWindow, const PitchMarkFinder* marks,
                     InputFramer* framer, int32_t writeAt, int group)
{
    const EngineConfig* config = s->config;
    const int n = config->frameSize;
    const int fft = config->fftSize;
    const size_t frameBins = (size_t)n / 2;
    const size_t fftBins = (size_t)fft / 2;

    // 1. Scratch buffers start clear. The sines and noise frames are cleared
    // in step 6 only when their part is not produced (else fully rewritten).
    clearSpectrum(&s->sinesSpectrum, frameBins);
    clearSpectrum(&s->noiseSpectrum, fftBins);
    for (int c = 0; c < 2; ++c)
        std::memset(s->directFrame[c], 0, (size_t)n * sizeof(float));
    EngineSettings* settings = s->settings;
    if (settings == nullptr)
        return;

    // 2. The glottal LFOs, once per call.
    sourceFilterAdvanceLfos(s->sourceFilter, s->beat, s->tick);

    const bool voiced = hop->voiced != 0;
    const int numVoices = activeVoiceCount(settings);
    // The shared phase rotations cover every bin a noise part can read when
    // the synthesis limit lies within the spectrum, as configs built for the
    // engine ensure.
    const bool shareRotations = config->maxSynthBin <= fft / 2;
    const NoisePartInputs noiseInputs = {config, s->panLaws, s->melPosition, s->windows->hannGainDb,
                                         shareRotations ? s->phaseCos : nullptr,
                                         shareRotations ? s->phaseSin : nullptr};
    const int step = sequencerStepIndex(s->step);
    const float fmax = synthesisMaxFrequency(config);
    const float f0Ratio = hop->previousF0Hz / hop->f0Hz;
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
        const int type = voice->synthesisType;
        const float stepValue = voice->sequencer[step];
        if (voiced && stepValue <= kSequencerGate)
            continue;
        // PSOLA voices carry no noise part on voiced hops.
        if (!(voiced && type == kPsola) && voice->skipNoise == 0)
        {
            if (shareRotations)
                preparePhaseRotations(s, hop);
            anyNoise |= noisePart(&noiseInputs, hop, voice, &s->noiseSpectrum) != 0;
        }
        if (!voiced)
            continue;

        const float ratio = voiceRatios[v];
        const float stepGainDb = (stepValue - 1.0f) * 16.0f;
        int budget = kPartialsPerHop / numVoices;
        if (voice->maxSinusoids < budget)
            budget = voice->maxSinusoids;
        if (budget > kMaxPartials - 1)
            budget = kMaxPartials - 1;

        if (type == 0 || type == 1)
        {
            int count = type == 0 ? peakPartials(s->additive, hop, s->partials)
                                  : vocoderPartials(s->additive, hop, budget, s->partials);
            count = retune(voice, s->partials, count, hop->f0Hz, ratio, fmax);
            // Type 0 keeps its first maxSinusoids partials (none when that is
            // negative); the shaping below treats each partial on its own, so
            // the rest need not be shaped.
            if (type == 0 && voice->maxSinusoids < count)
                count = voice->maxSinusoids;
            formantPartials(config, voice, type, hop->envelopeDb, s->partials, count);
            applySpectralEq(voice, s->partials, count);
            applyHarmonicEq(voice, s->partials, count);
            applyPan(voice, s->partials, count);
            const float gainDb = (type == 0 ? stepGainDb : vocoderGainDb(hop->f0Hz, stepGainDb)) +
                                 voice->voiceAdjustmentDb;
            additiveRender(s->additive, v, s->partials, count, gainDb, hop->onset, f0Ratio, &s->sinesSpectrum);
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
            additiveRender(s->additive, v, s->partials, 0, 0.0f, hop->onset, f0Ratio, &s->sinesSpectrum);
        }
    }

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
            const float g = std::pow(10.0f, voice->voiceAdjustmentDb / 20.0f);
            float left, right;
            panGains(s->panLaws->compromise, voice->panData[0], &left, &right);
            const float* y = psolaOutput(s->psola, v);
            for (int k = 0; k < n; ++k)
            {
                const float w = g * hann[k] * y[k];
                s->directFrame[0][k] += left * w;
                s->directFrame[1][k] += right * w;
            }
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
        for (int k = 0; k < n; ++k)
        {
            s->directFrame[0][k] += left * y[k];
            s->directFrame[1][k] += right * y[k];
        }
    }

    // 6. Spectra to frames.
    float cutoff = hop->harmonicCutoffHz;
    if (settings->usesVtfModel && cutoff < kVtfMinCutoffHz)
        cutoff = kVtfMinCutoffHz;
    if (voiced && anySines)
    {
        // Fade the partials out over five bins from the harmonic cutoff.
        const int k0 = (int)clampedBin(cutoff / config->frameHz, frameBins);
        for (size_t k = (size_t)k0; k < frameBins; ++k)
        {
            const int above = (int)k - k0;
            const float g = above < kCutoffFadeBins ? 1.0f - (float)above / (float)kCutoffFadeBins : 0.0f;
            s->sinesSpectrum.leftRe[k] *= g;
            s->sinesSpectrum.leftIm[k] *= g;
            s->sinesSpectrum.rightRe[k] *= g;
            s->sinesSpectrum.rightIm[k] *= g;
        }
        inverse(s->frameFft, s->sinesSpectrum.leftRe, s->sinesSpectrum.leftIm, s->sinesFrame[0], n);
        inverse(s->frameFft, s->sinesSpectrum.rightRe, s->sinesSpectrum.rightIm, s->sinesFrame[1], n);
        // Remove the offset between the frame's ends, which overlap-add would
        // otherwise turn into steps.
        for (int c = 0; c < 2; ++c)
        {
            float* frame = s->sinesFrame[c];
            const float dc = 0.5f * (frame[0] + frame[n - 1]);
            for (int k = 0; k < n; ++k)
                frame[k] -= dc;
        }
    }
    else
    {
        for (int c = 0; c < 2; ++c)
            std::memset(s->sinesFrame[c], 0, (size_t)n * sizeof(float));
    }
    if (anyNoise)
    {
        if (voiced)
        {
            // The harmonic region below the cutoff belongs to the partials.
            const size_t k1 = clampedBin(cutoff / config->binHz, fftBins);
            std::memset(s->noiseSpectrum.leftRe, 0, k1 * sizeof(float));
            std::memset(s->noiseSpectrum.leftIm, 0, k1 * sizeof(float));
            std::memset(s->noiseSpectrum.rightRe, 0, k1 * sizeof(float));
            std::memset(s->noiseSpectrum.rightIm, 0, k1 * sizeof(float));
        }
        inverse(s->fftFft, s->noiseSpectrum.leftRe, s->noiseSpectrum.leftIm, s->noiseFrame[0], fft);
        inverse(s->fftFft, s->noiseSpectrum.rightRe, s->noiseSpectrum.rightIm, s->noiseFrame[1], fft);
    }
    else
    {
        for (int c = 0; c < 2; ++c)
            std::memset(s->noiseFrame[c], 0, (size_t)fft * sizeof(float));
    }

    // 7. Overlap-add the first frameSize samples into the group's rings.
    float* rings[2];
    framerGroupRings(framer, group, &rings[0], &rings[1]);
    const int32_t ringLength = framer->ringLength;
    for (int c = 0; c < 2; ++c)
    {
        float* ring = rings[c];
        const float* direct = s->directFrame[c];
        const float* sines = s->sinesFrame[c];
        const float* noise = s->noiseFrame[c];
        int32_t idx = writeAt;
        for (int k = 0; k < n; ++k)
        {
            ring[idx] += direct[k] + sines[k] + noise[k];
            if (++idx == ringLength)
                idx = 0;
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
    additiveEndHop(stage->additive);
}

void clockToSynthesis(SynthesisStage* stage, int32_t beat, int32_t tick, int32_t step)
{
    stage->beat = beat;
    stage->tick = tick;
    stage->step = step;
    if (stage->settings != nullptr)
    {
        advanceVoiceModulators(stage->settings);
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
