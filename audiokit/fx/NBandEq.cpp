#include "audiokit/fx/NBandEq.h"

#include <algorithm>
#include <cmath>

#include "audiokit/fx/FxVector.h"
#include "audiokit/fx/JuceDsp.h"
#include "audiokit/fx/SampleRate.h"
#include "audiokit/fx/SwitchRamp.h"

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

// One peaking band over n frames of interleaved stereo, from src to dst (may
// be the same). Per channel the arithmetic is the framework's second-order
// filter, so the samples are the same; the two channels run side by side.
void runBand(const float* coefficients, BandState& state, const float* src, float* dst, int n) noexcept
{
    const auto both = [](float x) { return Vec2{x, x}; };
    const Vec2 b0 = both(coefficients[0]), b1 = both(coefficients[1]), b2 = both(coefficients[2]);
    const Vec2 a1 = both(coefficients[3]), a2 = both(coefficients[4]);
    Vec2 lv1 = {state.lv1[0], state.lv1[1]};
    Vec2 lv2 = {state.lv2[0], state.lv2[1]};
    for (int i = 0; i < n; ++i)
    {
        const Vec2 input = load2(src + 2 * i);
        const Vec2 output = (input * b0) + lv1;
        store2(dst + 2 * i, output);
        lv1 = (input * b1) - (output * a1) + lv2;
        lv2 = (input * b2) - (output * a2);
    }
    // Flushed at the end of every run, as the framework filter does.
    for (int c = 0; c < 2; ++c)
    {
        float v1 = lv1[c], v2 = lv2[c];
        juce::dsp::util::snapToZero(v1);
        juce::dsp::util::snapToZero(v2);
        state.lv1[c] = v1;
        state.lv2[c] = v2;
    }
}

// Flushes one band's two-channel state as the framework filter does at the
// end of a run.
inline void storeState(BandState& state, float v1L, float v1R, float v2L, float v2R) noexcept
{
    for (float* v : {&v1L, &v1R, &v2L, &v2R})
        juce::dsp::util::snapToZero(*v);
    state.lv1[0] = v1L;
    state.lv1[1] = v1R;
    state.lv2[0] = v2L;
    state.lv2[1] = v2R;
}

// Two bands in series over n frames of interleaved stereo, from src to dst
// (may be the same). The second band runs one frame behind the first, so
// both recursions advance in one four-lane vector: lanes 0-1 hold band a at
// frame i, lanes 2-3 band b at frame i - 1. Each lane does runBand's
// arithmetic, so the samples are those of the two bands run one after the
// other, at about the cost of one.
void runBandPair(const float* ca, const float* cb, BandState& sa, BandState& sb, const float* src, float* dst,
                 int n) noexcept
{
    if (n <= 0)
        return;
    const auto pair = [](float a, float b) { return Vec4{a, a, b, b}; };
    const Vec4 b0 = pair(ca[0], cb[0]), b1 = pair(ca[1], cb[1]), b2 = pair(ca[2], cb[2]);
    const Vec4 a1 = pair(ca[3], cb[3]), a2 = pair(ca[4], cb[4]);
    Vec4 lv1 = {sa.lv1[0], sa.lv1[1], sb.lv1[0], sb.lv1[1]};
    Vec4 lv2 = {sa.lv2[0], sa.lv2[1], sb.lv2[0], sb.lv2[1]};
    const Mask4 aFromFirstBFromSecond = {0, 1, 6, 7};
    const Mask4 aFromSecondBFromFirst = {4, 5, 2, 3};

    // One step; lanes whose band has no frame at this step are computed on
    // zeros and their state put back by the caller.
    Vec4 output;
    const auto step = [&](Vec4 input) {
        output = (input * b0) + lv1;
        const Vec4 next1 = (input * b1) - (output * a1) + lv2;
        lv2 = (input * b2) - (output * a2);
        lv1 = next1;
    };

    // Band a alone at frame 0.
    {
        const Vec4 keep1 = lv1, keep2 = lv2;
        const Vec2 x = load2(src);
        step(Vec4{x[0], x[1], 0.0f, 0.0f});
        lv1 = __builtin_shuffle(lv1, keep1, aFromFirstBFromSecond);
        lv2 = __builtin_shuffle(lv2, keep2, aFromFirstBFromSecond);
    }
    for (int i = 1; i < n; ++i)
    {
        const Vec2 x = load2(src + 2 * i);
        step(Vec4{x[0], x[1], output[0], output[1]});
        store2(dst + 2 * (i - 1), Vec2{output[2], output[3]});
    }
    // Band b alone at frame n - 1.
    {
        const Vec4 keep1 = lv1, keep2 = lv2;
        step(Vec4{0.0f, 0.0f, output[0], output[1]});
        store2(dst + 2 * (n - 1), Vec2{output[2], output[3]});
        lv1 = __builtin_shuffle(lv1, keep1, aFromSecondBFromFirst);
        lv2 = __builtin_shuffle(lv2, keep2, aFromSecondBFromFirst);
    }
    storeState(sa, lv1[0], lv1[1], lv2[0], lv2[1]);
    storeState(sb, lv1[2], lv1[3], lv2[2], lv2[3]);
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

    double sampleRate;
    SwitchRamp fade;
    int bandCount = 0;
    float glideStep = 0.0f;
    float hz[kMaxBands] = {};
    float targetDb[kMaxBands] = {};
    float currentDb[kMaxBands] = {};
    Coefficients::Ptr coefficients[kMaxBands];
    BandState bands[kMaxBands];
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
        // A flat band is skipped: it leaves the signal exactly as it was. The
        // others run two at a time.
        int active[kMaxBands];
        int activeCount = 0;
        for (int b = 0; b < s.bandCount; ++b)
            if (s.currentDb[b] != 0.0f)
                active[activeCount++] = b;
        for (int k = 0; k < activeCount; k += 2)
        {
            const int b = active[k];
            if (k + 1 < activeCount)
            {
                const int c = active[k + 1];
                runBandPair(s.coefficients[b]->getRawCoefficients(), s.coefficients[c]->getRawCoefficients(),
                            s.bands[b], s.bands[c], in, out, n);
            }
            else
                runBand(s.coefficients[b]->getRawCoefficients(), s.bands[b], in, out, n);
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
