#include "engine/synthesis/NoisePart.h"

#include <cmath>
#include <cstring>

#include "audiokit/dsp/AkMath.h"
#include "audiokit/dsp/AkVector.h"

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

int noisePartDestinationEnd(const NoisePartInputs* inputs, const VoiceSettings* voice)
{
    int shift, first, end;
    sourceRange(inputs, voice, &shift, &first, &end);
    return first < end ? end + shift : 0;
}

namespace
{
// One source bin i of a voice into destination bin j (stereo, or Mono:
// unpanned into the left arrays); returns 1 when it sounded.
template <bool Mono>
inline int addBin(const NoisePartInputs* in, const HopAnalysis* hop, const VoiceSettings* voice,
                  const StereoSpectrum* spectrum, const float* dbTable, bool warp, bool spectralPan, float panOffset,
                  float offsetDb, int i, int j, float* left, float* right)
{
    float m = hop->magnitudeDb[i];
    const float phi = hop->phase[i];
    // A bin at the -120 dB floor is silence. Sounding it at the floor's
    // level would add every silent bin up, in phase on digital silence,
    // into a click at the start of every frame.
    if (m <= kSilenceFloorDb)
        return 0;
    if (warp && !formantNoiseBin(in->config, voice, hop->envelopeDb, i, m, &m))
        return 0;
    // An invalid hop may carry non-finite bins: they stay silent.
    if (!std::isfinite(m) || !std::isfinite(phi))
        return 0;
    if (spectralPan)
        noisePan(voice, panOffset, in->panLaws, in->melPosition[i], left, right);
    const float a = dbToLinearFrom(dbTable, m + offsetDb);
    const float re = a * (in->phaseCos != nullptr ? in->phaseCos[i] : std::cos(phi));
    const float im = a * (in->phaseSin != nullptr ? in->phaseSin[i] : std::sin(phi));
    if constexpr (Mono)
    {
        spectrum->leftRe[j] += re;
        spectrum->leftIm[j] += im;
    }
    else
    {
        spectrum->leftRe[j] += re * *left;
        spectrum->leftIm[j] += im * *left;
        spectrum->rightRe[j] += re * *right;
        spectrum->rightIm[j] += im * *right;
    }
    return 1;
}

// Source bins from..end-1 of a voice with one pan for all bins, no formant
// warp and the shared phase rotations, four at a time: the per-bin
// arithmetic of addBin lane by lane (the table lookup through its pairs), so
// the sums are the same. A group of four with a level outside the table
// goes through addBin. Returns 1 when any bin sounded.
template <bool Mono>
AK_WIDER_VECTORS int addBinsFour(const NoisePartInputs* in, const HopAnalysis* hop, const VoiceSettings* voice,
                                 const StereoSpectrum* spectrum, float offsetDb, int from, int end, int shift,
                                 float left, float right)
{
    const float* dbTable = dbToLinearTable();
    const float* pairs = dbToLinearPairs();
    const float* __restrict magnitude = hop->magnitudeDb;
    const float* __restrict phase = hop->phase;
    const float* __restrict cosines = in->phaseCos;
    const float* __restrict sines = in->phaseSin;
    float* __restrict lr = spectrum->leftRe + shift;
    float* __restrict li = spectrum->leftIm + shift;
    float* __restrict rr = spectrum->rightRe != nullptr ? spectrum->rightRe + shift : nullptr;
    float* __restrict ri = spectrum->rightIm != nullptr ? spectrum->rightIm + shift : nullptr;
    const Int4 lastRow = splatInt4(kDbTableSize - 2);
    int written = 0;
    Int4 any = splatInt4(0);
    int i = from;
    for (; i + 4 <= end; i += 4)
    {
        const Float4 m = load4(magnitude + i);
        Int4 phiBits;
        std::memcpy(&phiBits, phase + i, sizeof phiBits);
        const Int4 sound = (m > splat4(kSilenceFloorDb)) & (m < splat4(INFINITY)) &
                           ((phiBits & splatInt4(0x7fffffff)) < splatInt4(0x7f800000));
        const Float4 db = m + splat4(offsetDb);
        const Int4 inTable = (db > splat4(-120.0f)) & (db < splat4(-1.0f));
        const Int4 outside = sound & ~inTable;
        if ((outside[0] | outside[1] | outside[2] | outside[3]) != 0)
        {
            float l = left, r = right;
            for (int k = i; k < i + 4; ++k)
                written |= addBin<Mono>(in, hop, voice, spectrum, dbTable, false, false, 0.0f, offsetDb, k, k + shift,
                                        &l, &r);
            continue;
        }
        // Lanes off the table read row 0 and are then cleared.
        const Float4 position = (Float4)((Int4)((db + splat4(120.0f)) * splat4(2048.0f / 120.0f)) & inTable);
        Int4 row = __builtin_convertvector(position, Int4);
        row = (row & ~(row > lastRow)) | (lastRow & (row > lastRow));
        Float4 value, rise;
        gatherPairs(pairs, row, &value, &rise);
        const Float4 frac = position - __builtin_convertvector(row, Float4);
        const Float4 a = (Float4)((Int4)(value + frac * rise) & sound);
        const Float4 re = a * load4(cosines + i);
        const Float4 im = a * load4(sines + i);
        any |= sound;
        if constexpr (Mono)
        {
            store4(lr + i, load4(lr + i) + re);
            store4(li + i, load4(li + i) + im);
        }
        else
        {
            store4(lr + i, load4(lr + i) + re * splat4(left));
            store4(li + i, load4(li + i) + im * splat4(left));
            store4(rr + i, load4(rr + i) + re * splat4(right));
            store4(ri + i, load4(ri + i) + im * splat4(right));
        }
    }
    float l = left, r = right;
    for (; i < end; ++i)
        written |= addBin<Mono>(in, hop, voice, spectrum, dbTable, false, false, 0.0f, offsetDb, i, i + shift, &l,
                                &r);
    return written | ((any[0] | any[1] | any[2] | any[3]) != 0 ? 1 : 0);
}

// The bins of one voice, into a stereo spectrum or (Mono) unpanned into the
// left arrays.
template <bool Mono>
int addBins(const NoisePartInputs* in, const HopAnalysis* hop, const VoiceSettings* voice, float panOffset,
            const StereoSpectrum* spectrum)
{
    const float noiseGainDb = hop->voiced ? voice->hiPassNoiseGainDb : voice->unvoicedGainDb;
    int shift, first, end;
    sourceRange(in, voice, &shift, &first, &end);
    const float offsetDb = in->hannGainDb + voice->voiceAdjustmentDb + noiseGainDb;
    const bool spectralPan = !Mono && voice->panningType >= 1 && voice->panningType <= 4;
    float left = 1.0f, right = 0.0f;
    if constexpr (!Mono)
        panGains(in->panLaws->compromise, voice->panData[0], &left, &right);
    // Without the formant warp a bin keeps its own level.
    const bool warp = voice->formantStrategy == 1;
    if (!warp && !spectralPan && in->phaseCos != nullptr && in->phaseSin != nullptr)
        return addBinsFour<Mono>(in, hop, voice, spectrum, offsetDb, first, end, shift, left, right);

    int written = 0;
    const float* dbTable = dbToLinearTable();
    for (int i = first; i < end; ++i)
        written |= addBin<Mono>(in, hop, voice, spectrum, dbTable, warp, spectralPan, panOffset, offsetDb, i,
                                i + shift, &left, &right);
    return written;
}
} // namespace

int noisePart(const NoisePartInputs* in, const HopAnalysis* hop, const VoiceSettings* voice, float panOffset,
              const StereoSpectrum* spectrum)
{
    if (spectrum->rightRe == nullptr || spectrum->rightIm == nullptr)
        return addBins<true>(in, hop, voice, panOffset, spectrum);
    return addBins<false>(in, hop, voice, panOffset, spectrum);
}
