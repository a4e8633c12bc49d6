#include "audiokit/fx/NBandEq.h"

#include <algorithm>
#include <cmath>

#include "audiokit/dsp/AkMath.h"
#include "audiokit/fx/FxVector.h"
#include "audiokit/fx/JuceDsp.h"
#include "audiokit/fx/SampleRate.h"
#include "audiokit/fx/SwitchRamp.h"

// A note on precision: a peaking band low in the spectrum keeps large,
// nearly cancelling values in its float state, so its own rounding noise is
// far above one float step of the signal (measured on a voice at -2 dBFS,
// 44.1 kHz: about -85 dBFS for the 100 Hz band, -100 dBFS at 400 Hz, -140 dBFS
// at 9 kHz). Any change to the input, even one step in one sample, changes
// which way those roundings go and so moves the output by that much. The
// filters therefore keep the framework's exact arithmetic and order, and
// anything before them in the chain must be bit-exact to leave the output
// unchanged.
namespace audiokit
{
namespace
{
// Frames between coefficient updates while a gain glides.
constexpr int kSubBlock = 32;
// Glide speed of a band gain, in dB per second (24 dB in 24 ms).
constexpr double kGlideDbPerSecond = 1000.0;
constexpr float kMinGainDb = -48.0f;
constexpr float kMaxGainDb = 24.0f;

using Coefficients = juce::dsp::IIR::Coefficients<float>;

// Transposed direct form II state of one band, both channels.
struct BandState
{
    float lv1[2] = {};
    float lv2[2] = {};
    void reset() noexcept { *this = BandState{}; }
};

// Bands per pass: two per four-lane vector.
constexpr int kChainPairs = 4;
constexpr int kChainBands = 2 * kChainPairs;

// The coefficients of two bands side by side (band 2v in lanes 0-1, band
// 2v + 1 in lanes 2-3): b0, b1, b2, a1, a2.
struct PairCoefficients
{
    Float4 c[5];
};

// The framework filter flushes values too small to matter to zero at the
// end of every run; the same per lane.
inline Float4 snapToZero4(Float4 v) noexcept
{
    const Int4 keep = (v < -1.0e-8f) | (v > 1.0e-8f);
    return keep ? v : Float4{};
}

// 2 * Pairs - Odd peaking bands in series over n frames of interleaved
// stereo, from src to dst (may be the same). Band j runs j frames behind band
// 0, so every band's recursion advances in the same step: vector v holds band
// 2v in lanes 0-1 (left, right) and band 2v + 1 in lanes 2-3, and a band's
// input is the previous step's output of the band before it. Per lane the
// arithmetic is the framework's second-order filter (transposed direct form
// II), so the samples are those of the bands run one after the other; the
// cost is about that of one band.
template <int Pairs, bool Odd>
AK_LANE_INLINE void runBandChain(const PairCoefficients* coefficients, BandState* const* states, const float* src,
                                 float* dst, int n) noexcept
{
    constexpr int count = 2 * Pairs - (Odd ? 1 : 0);
    constexpr int last = count - 1;
    Float4 b0[Pairs], b1[Pairs], b2[Pairs], a1[Pairs], a2[Pairs], lv1[Pairs], lv2[Pairs], out[Pairs];
    Int4 band[Pairs]; // each lane's band
#pragma GCC unroll 4
    for (int v = 0; v < Pairs; ++v)
    {
        b0[v] = coefficients[v].c[0];
        b1[v] = coefficients[v].c[1];
        b2[v] = coefficients[v].c[2];
        a1[v] = coefficients[v].c[3];
        a2[v] = coefficients[v].c[4];
        const BandState& first = *states[2 * v];
        const bool second = 2 * v + 1 < count;
        const BandState empty;
        const BandState& other = second ? *states[2 * v + 1] : empty;
        lv1[v] = Float4{first.lv1[0], first.lv1[1], other.lv1[0], other.lv1[1]};
        lv2[v] = Float4{first.lv2[0], first.lv2[1], other.lv2[0], other.lv2[1]};
        out[v] = Float4{};
        band[v] = Int4{2 * v, 2 * v, 2 * v + 1, 2 * v + 1};
    }

    for (int t = 0; t < n + last; ++t)
    {
        Float4 in[Pairs];
        const Float2 x = t < n ? load2(src + 2 * t) : Float2{};
        in[0] = Float4{x[0], x[1], out[0][0], out[0][1]};
#pragma GCC unroll 4
        for (int v = 1; v < Pairs; ++v)
            in[v] = __builtin_shufflevector(out[v - 1], out[v], 2, 3, 4, 5);

        // At the first and last steps some bands have no frame (band j has
        // frame t - j): they are computed on whatever is there and their
        // state put back.
        const bool edge = t < last || t >= n;
        Float4 keep1[Pairs], keep2[Pairs];
        if (edge)
#pragma GCC unroll 4
            for (int v = 0; v < Pairs; ++v)
            {
                keep1[v] = lv1[v];
                keep2[v] = lv2[v];
            }
#pragma GCC unroll 4
        for (int v = 0; v < Pairs; ++v)
        {
            out[v] = (in[v] * b0[v]) + lv1[v];
            const Float4 next1 = (in[v] * b1[v]) - (out[v] * a1[v]) + lv2[v];
            lv2[v] = (in[v] * b2[v]) - (out[v] * a2[v]);
            lv1[v] = next1;
        }
        if (edge)
#pragma GCC unroll 4
            for (int v = 0; v < Pairs; ++v)
            {
                const Int4 active = (band[v] <= t) & (band[v] > t - n) & (band[v] < count);
                lv1[v] = active ? lv1[v] : keep1[v];
                lv2[v] = active ? lv2[v] : keep2[v];
            }
        if (t >= last)
        {
            const Float4& y = out[Pairs - 1];
            store2(dst + 2 * (t - last), Odd ? Float2{y[0], y[1]} : Float2{y[2], y[3]});
        }
    }

#pragma GCC unroll 4
    for (int v = 0; v < Pairs; ++v)
    {
        const Float4 v1 = snapToZero4(lv1[v]), v2 = snapToZero4(lv2[v]);
        BandState& first = *states[2 * v];
        first.lv1[0] = v1[0];
        first.lv1[1] = v1[1];
        first.lv2[0] = v2[0];
        first.lv2[1] = v2[1];
        if (2 * v + 1 < count)
        {
            BandState& second = *states[2 * v + 1];
            second.lv1[0] = v1[2];
            second.lv1[1] = v1[3];
            second.lv2[0] = v2[2];
            second.lv2[1] = v2[3];
        }
    }
}

// count bands (1 .. kChainBands) in series, through the matching pass.
AK_WIDER_VECTORS
void runBands(const PairCoefficients* coefficients, BandState* const* states, int count, const float* src,
              float* dst, int n) noexcept
{
    switch (count)
    {
    case 1: runBandChain<1, true>(coefficients, states, src, dst, n); break;
    case 2: runBandChain<1, false>(coefficients, states, src, dst, n); break;
    case 3: runBandChain<2, true>(coefficients, states, src, dst, n); break;
    case 4: runBandChain<2, false>(coefficients, states, src, dst, n); break;
    case 5: runBandChain<3, true>(coefficients, states, src, dst, n); break;
    case 6: runBandChain<3, false>(coefficients, states, src, dst, n); break;
    case 7: runBandChain<4, true>(coefficients, states, src, dst, n); break;
    default: runBandChain<4, false>(coefficients, states, src, dst, n); break;
    }
}
} // namespace

struct NBandEq::State
{
    State(double sr, const float* frequencies) : sampleRate(sr), fade(sr)
    {
        glideStep = static_cast<float>(kGlideDbPerSecond * kSubBlock / sampleRate);
        const float maxHz = static_cast<float>(sampleRate * 0.45);
        for (int b = 0; frequencies != nullptr && b < kMaxBands && frequencies[b] > 0.0f; ++b)
        {
            hz[b] = std::min(frequencies[b], maxHz);
            coefficients[b] = Coefficients::makePeakFilter(sampleRate, hz[b], kQ, 1.0f);
            bandCount = b + 1;
        }
    }

    void setCoefficients(int b) noexcept
    {
        chainDirty = true;
        // Assigning into the existing object reuses its storage.
        *coefficients[b] = juce::dsp::IIR::ArrayCoefficients<float>::makePeakFilter(
            sampleRate, hz[b], kQ, juce::Decibels::decibelsToGain(currentDb[b], -1000.0f));
    }

    // Moves band b's gain one step towards its target. A band that leaves
    // 0 dB starts from a clean filter state.
    void glide(int b, float step) noexcept
    {
        if (currentDb[b] == targetDb[b])
            return;
        if (currentDb[b] == 0.0f)
            bands[b].reset();
        const float diff = targetDb[b] - currentDb[b];
        currentDb[b] = std::fabs(diff) <= step ? targetDb[b] : currentDb[b] + std::copysign(step, diff);
        setCoefficients(b);
    }

    // The bands that are not flat, in order, as the passes take them. A
    // flat band is skipped: it leaves the signal exactly as it was.
    void buildChain() noexcept
    {
        chainCount = 0;
        for (int b = 0; b < bandCount; ++b)
            if (currentDb[b] != 0.0f)
                chainStates[chainCount++] = &bands[b];
        int k = 0;
        for (int b = 0; b < bandCount; ++b)
        {
            if (currentDb[b] == 0.0f)
                continue;
            const float* raw = coefficients[b]->getRawCoefficients();
            for (int f = 0; f < 5; ++f)
            {
                Float4& lanes = chainCoefficients[k / 2].c[f];
                lanes[2 * (k % 2)] = raw[f];
                lanes[2 * (k % 2) + 1] = raw[f];
                if (k % 2 == 0)
                    lanes[2] = lanes[3] = 0.0f;
            }
            ++k;
        }
        chainDirty = false;
    }

    double sampleRate;
    SwitchRamp fade;
    int bandCount = 0;
    float glideStep = 0.0f;
    float hz[kMaxBands] = {};
    float targetDb[kMaxBands] = {};
    float currentDb[kMaxBands] = {};
    Coefficients::Ptr coefficients[kMaxBands];
    BandState bands[kMaxBands];
    bool chainDirty = true;
    int chainCount = 0;
    BandState* chainStates[kMaxBands] = {};
    PairCoefficients chainCoefficients[kMaxBands / 2] = {};
    float wet[2 * kSubBlock] = {};
};

NBandEq::NBandEq(double sampleRate, const float* frequencies)
    : state_(std::make_unique<State>(usableSampleRate(sampleRate),
                                     frequencies))
{
}

NBandEq::~NBandEq() = default;

void NBandEq::setEnabled(bool enabled) noexcept { state_->fade.set(enabled); }
bool NBandEq::isEnabled() const noexcept { return state_->fade.isOn(); }
bool NBandEq::isBypassed() const noexcept { return state_->fade.settledOff(); }
int NBandEq::numberOfBands() const noexcept { return state_->bandCount; }

float NBandEq::bandFrequencyHz(int band) const noexcept
{
    return (band >= 0 && band < state_->bandCount) ? state_->hz[band] : 0.0f;
}

void NBandEq::setBandGainDb(int band, float db) noexcept
{
    if (band < 0 || band >= state_->bandCount || !std::isfinite(db))
        return;
    state_->targetDb[band] = std::clamp(db, kMinGainDb, kMaxGainDb);
}

float NBandEq::bandGainDb(int band) const noexcept
{
    return (band >= 0 && band < state_->bandCount) ? state_->targetDb[band] : 0.0f;
}

void NBandEq::process(float* interleaved, int frames) noexcept
{
    if (interleaved == nullptr || frames <= 0)
        return;

    State& s = *state_;
    if (s.fade.settledOff())
        return;

    // Back on after being fully off: start at the set gains from clean state.
    if (s.fade.atZero())
    {
        for (int b = 0; b < s.bandCount; ++b)
        {
            s.currentDb[b] = s.targetDb[b];
            s.setCoefficients(b);
            s.bands[b].reset();
        }
    }

    for (int start = 0; start < frames; start += kSubBlock)
    {
        const int n = std::min(kSubBlock, frames - start);
        float* block = interleaved + 2 * start;

        for (int b = 0; b < s.bandCount; ++b)
            s.glide(b, s.glideStep);

        // Faded in: filter in place. Fading: filter into wet, keep the dry.
        const bool inPlace = s.fade.settledOn();
        float* out = inPlace ? block : s.wet;
        const float* in = block;
        if (s.chainDirty)
            s.buildChain();
        for (int k = 0; k < s.chainCount; k += kChainBands)
        {
            runBands(s.chainCoefficients + k / 2, s.chainStates + k, std::min(kChainBands, s.chainCount - k), in,
                     out, n);
            in = out;
        }
        if (in != out)
            std::copy(in, in + 2 * n, out);

        // A non-finite sample would stay in the recursive filters for good:
        // clear them so the band recovers on the next sub-block.
        if (!allFinite(out, 2 * n))
            for (int b = 0; b < s.bandCount; ++b)
                s.bands[b].reset();

        if (!inPlace)
        {
            for (int i = 0; i < n; ++i)
            {
                const float w = s.fade.next();
                block[2 * i] = crossfade(block[2 * i], s.wet[2 * i], w);
                block[2 * i + 1] = crossfade(block[2 * i + 1], s.wet[2 * i + 1], w);
            }
        }
    }
}
} // namespace audiokit
