#include "engine/synthesis/NoisePart.h"

#include <cmath>

#include "engine/synthesis/DbToLinearTable.h"
#include "engine/synthesis/FormantProcessing.h"
#include "engine/synthesis/SpectralShaping.h"

namespace
{
constexpr float kSilenceFloorDb = -120.0f;

// The whole-bin shift of a voice's noise and the source bins that can sound:
// those whose destination lies inside firstBin .. half-1 (and at least 1),
// below maxSynthBin.
void sourceRange(const NoisePartInputs* in, const VoiceSettings* voice, int* shift, int* first, int* end)
{
    const EngineConfig* config = in->config;
    // Whole FFT bins, counted in frame-grid bins of the setting.
    int s = 0;
    if (voice->noiseShiftAmountHz != 0.0f)
    {
        const float bins = voice->noiseShiftAmountHz / config->frameHz;
        s = std::isfinite(bins) && std::fabs(bins) < (float)config->fftSize ? (int)bins : config->fftSize;
    }
    const int half = config->fftSize / 2;
    int from = 0;
    int to = config->maxSynthBin;
    if (1 - s > from)
        from = 1 - s;
    if (in->firstBin - s > from)
        from = in->firstBin - s;
    if (half - s < to)
        to = half - s;
    *shift = s;
    *first = from;
    *end = to;
}
} // namespace

int noisePartFirstSourceBin(const NoisePartInputs* inputs, const VoiceSettings* voice)
{
    int shift, first, end;
    sourceRange(inputs, voice, &shift, &first, &end);
    return first;
}

namespace
{
// The bins of one voice, into a stereo spectrum or (Mono) unpanned into the
// left arrays.
template <bool Mono>
int addBins(const NoisePartInputs* in, const HopAnalysis* hop, const VoiceSettings* voice,
            const StereoSpectrum* spectrum)
{
    const EngineConfig* config = in->config;
    const float noiseGainDb = hop->voiced ? voice->hiPassNoiseGainDb : voice->unvoicedGainDb;
    int shift, first, end;
    sourceRange(in, voice, &shift, &first, &end);
    const float offsetDb = in->hannGainDb + voice->voiceAdjustmentDb + noiseGainDb;
    const bool spectralPan = !Mono && voice->panningType >= 1 && voice->panningType <= 4;
    float left = 1.0f, right = 0.0f;
    if constexpr (!Mono)
        panGains(in->panLaws->compromise, voice->panData[0], &left, &right);

    int written = 0;
    const float* dbTable = dbToLinearTable();
    // Without the formant warp a bin keeps its own level.
    const bool warp = voice->formantStrategy == 1;
    for (int i = first; i < end; ++i)
    {
        const int j = i + shift;
        float m = hop->magnitudeDb[i];
        const float phi = hop->phase[i];
        // A bin at the -120 dB floor is silence. Sounding it at the floor's
        // level would add every silent bin up, in phase on digital silence,
        // into a click at the start of every frame.
        if (m <= kSilenceFloorDb)
            continue;
        if (warp && !formantNoiseBin(config, voice, hop->envelopeDb, i, m, &m))
            continue;
        // An invalid hop may carry non-finite bins: they stay silent.
        if (!std::isfinite(m) || !std::isfinite(phi))
            continue;
        if (spectralPan)
            noisePan(voice, in->panLaws, in->melPosition[i], &left, &right);
        const float a = dbToLinearFrom(dbTable, m + offsetDb);
        const float re = a * (in->phaseCos != nullptr ? in->phaseCos[i] : std::cos(phi));
        const float im = a * (in->phaseSin != nullptr ? in->phaseSin[i] : std::sin(phi));
        written = 1;
        if constexpr (Mono)
        {
            spectrum->leftRe[j] += re;
            spectrum->leftIm[j] += im;
        }
        else
        {
            spectrum->leftRe[j] += re * left;
            spectrum->leftIm[j] += im * left;
            spectrum->rightRe[j] += re * right;
            spectrum->rightIm[j] += im * right;
        }
    }
    return written;
}
} // namespace

int noisePart(const NoisePartInputs* in, const HopAnalysis* hop, const VoiceSettings* voice,
              const StereoSpectrum* spectrum)
{
    if (spectrum->rightRe == nullptr || spectrum->rightIm == nullptr)
        return addBins<true>(in, hop, voice, spectrum);
    return addBins<false>(in, hop, voice, spectrum);
}
