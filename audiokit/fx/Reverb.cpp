#include "audiokit/fx/Reverb.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <vector>

#include "audiokit/dsp/AkMath.h"
#include "audiokit/fx/FxVector.h"
#include "audiokit/fx/JuceDsp.h"
#include "audiokit/fx/SampleRate.h"
#include "audiokit/fx/SwitchRamp.h"

// A stereo comb/allpass room: per channel eight damped feedback combs in
// parallel, then four allpasses in series, with the parameters gliding over
// 10 ms. The arithmetic per sample and per channel is the classic form of
// this design, in the same order as juce::Reverb, so both give the same
// samples; the work is arranged differently:
// - while the parameters are steady no per-sample smoothing is done;
// - a delay line's next samples are already in its buffer, so each line runs
//   over whole stretches of the block, split only where its index wraps;
// - four combs of each channel (they share their input) run side by side in
//   one eight-lane vector, their buffers read and written four samples at a
//   time through a 4x4 transpose in each half; the two such groups advance
//   in the same loop.
namespace audiokit
{
namespace
{
constexpr int kChunk = 256;
constexpr int kCombs = 8;
constexpr int kAllPasses = 4;
constexpr int kCombTunings[kCombs] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617}; // at 44.1 kHz
constexpr int kAllPassTunings[kAllPasses] = {556, 441, 341, 225};
constexpr int kStereoSpread = 23;
constexpr double kSmoothSeconds = 0.01;
constexpr float kInputGain = 0.015f;

// The scale factors of the design: wet level x3, dry level x2. mix m is
// mapped so that it gives exactly (1 - m) dry and m wet.
constexpr float kWetScaleFactor = 3.0f;
constexpr float kDryScaleFactor = 2.0f;
constexpr float kWetScale = 1.0f / 3.0f;
constexpr float kDryScale = 0.5f;
constexpr float kDampScale = 0.4f;
constexpr float kRoomScale = 0.28f;
constexpr float kRoomOffset = 0.7f;

// Four interleaved stereo frames to their left and right samples, and back.
inline void splitFrames(const float* frames, Float4& left, Float4& right) noexcept
{
    const Float4 a = load4(frames), b = load4(frames + 4);
    left = __builtin_shufflevector(a, b, 0, 2, 4, 6);
    right = __builtin_shufflevector(a, b, 1, 3, 5, 7);
}

inline void joinFrames(Float4 left, Float4 right, float* frames) noexcept
{
    store4(frames, __builtin_shufflevector(left, right, 0, 4, 1, 5));
    store4(frames + 4, __builtin_shufflevector(left, right, 2, 6, 3, 7));
}

// Adding and removing 0.1 flushes a value too small to matter to zero, so the
// recursions never reach denormals (the same step as JUCE_UNDENORMALISE).
template <typename T>
inline T flushTiny(T x) noexcept
{
#if JUCE_INTEL
    x += 0.1f;
    x -= 0.1f;
#endif
    return x;
}

// Lane J of v in all eight lanes.
template <int J>
AK_LANE_INLINE void spread(Float8& out, const Float4& v) noexcept
{
    out = __builtin_shufflevector(v, v, J, J, J, J, J, J, J, J);
}

AK_LANE_INLINE void flushTinyInPlace(Float8& x) noexcept
{
#if JUCE_INTEL
    x += 0.1f;
    x -= 0.1f;
#endif
}

struct DelayLine
{
    float* data = nullptr;
    int size = 1;
    int index = 0;
    float last = 0.0f; // combs: the damping filter's state

    int untilWrap() const noexcept { return size - index; }
    void advance(int n) noexcept
    {
        index += n;
        if (index == size)
            index = 0;
    }
};

// Per-sample parameter values of one chunk.
struct ChunkParameters
{
    float damp[kChunk];
    float undamp[kChunk]; // 1 - damp
    float feedback[kChunk];
    float dry[kChunk];
    float wet1[kChunk];
    float wet2[kChunk];
};

// One comb over one stretch that does not wrap: out = buffer; the damping
// filter follows out; buffer = in + filtered * feedback. The output is added
// to sum.
template <bool Steady>
inline void combScalar(DelayLine& c, const float* in, float* sum, const ChunkParameters& p, int offset, int n) noexcept
{
    float* buffer = c.data + c.index;
    float last = c.last;
    for (int i = 0; i < n; ++i)
    {
        const int k = offset + i;
        const int at = Steady ? 0 : k;
        const float output = buffer[i];
        last = flushTiny((output * p.undamp[at]) + (last * p.damp[at]));
        buffer[i] = flushTiny(in[k] + (last * p.feedback[at]));
        sum[k] += output;
    }
    c.last = last;
}

// Rows become columns in each four-lane half.
AK_LANE_INLINE void transposeHalves(Float8& a, Float8& b, Float8& c, Float8& d) noexcept
{
    const Float8 ab0 = __builtin_shufflevector(a, b, 0, 8, 1, 9, 4, 12, 5, 13);
    const Float8 cd0 = __builtin_shufflevector(c, d, 0, 8, 1, 9, 4, 12, 5, 13);
    const Float8 ab1 = __builtin_shufflevector(a, b, 2, 10, 3, 11, 6, 14, 7, 15);
    const Float8 cd1 = __builtin_shufflevector(c, d, 2, 10, 3, 11, 6, 14, 7, 15);
    a = __builtin_shufflevector(ab0, cd0, 0, 1, 8, 9, 4, 5, 12, 13);
    b = __builtin_shufflevector(ab0, cd0, 2, 3, 10, 11, 6, 7, 14, 15);
    c = __builtin_shufflevector(ab1, cd1, 0, 1, 8, 9, 4, 5, 12, 13);
    d = __builtin_shufflevector(ab1, cd1, 2, 3, 10, 11, 6, 7, 14, 15);
}

// All combs of both channels (fed the same input) over n samples; their
// outputs are added to sumL and sumR in comb order. Combs 4g .. 4g + 3 form
// group g: one eight-lane vector, the left combs in the low four lanes, the
// right ones in the high four. The groups' recursions are independent, so
// they advance side by side. Steady: the parameters are the same for every
// sample.
template <bool Steady>
AK_LANE_INLINE void combBody(DelayLine (*combs)[kCombs], const float* in, float* sumL, float* sumR,
                             const ChunkParameters& p, int n) noexcept
{
    constexpr int kGroups = kCombs / 4;
    constexpr int kLines = 2 * kCombs;
    Float8 undamp = splat8(p.undamp[0]);
    Float8 damp = splat8(p.damp[0]);
    Float8 feedback = splat8(p.feedback[0]);
    // Group g's lines: 8g .. 8g + 3 left, 8g + 4 .. 8g + 7 right.
    DelayLine* lines[kLines];
    for (int g = 0; g < kGroups; ++g)
        for (int j = 0; j < 4; ++j)
        {
            lines[8 * g + j] = &combs[0][4 * g + j];
            lines[8 * g + 4 + j] = &combs[1][4 * g + j];
        }
    int done = 0;
    while (done < n)
    {
        int m = n - done;
        for (DelayLine* line : lines)
            m = std::min(m, line->untilWrap());
        float* b[kLines];
        for (int j = 0; j < kLines; ++j)
            b[j] = lines[j]->data + lines[j]->index;
        Float8 last[kGroups];
        for (int g = 0; g < kGroups; ++g)
            for (int j = 0; j < 8; ++j)
                last[g][j] = lines[8 * g + j]->last;
        // Sample k + J of one group's eight combs: column holds their
        // outputs and leaves with the values to store. The per-sample values
        // come as four-lane loads from k, lane J spread over all eight lanes.
        Float4 in4, undamp4, damp4, feedback4;
        const auto step = [&](Float8& column, Float8& state, auto lane) {
            Float8 input;
            spread<lane>(input, in4);
            if (!Steady)
            {
                spread<lane>(undamp, undamp4);
                spread<lane>(damp, damp4);
                spread<lane>(feedback, feedback4);
            }
            state = (column * undamp) + (state * damp);
            flushTinyInPlace(state);
            column = input + (state * feedback);
            flushTinyInPlace(column);
        };
        int i = 0;
        for (; i + 4 <= m; i += 4)
        {
            const int k = done + i;
            // Rows: one left and one right comb's next four outputs.
            Float8 r[kGroups][4];
            Float8 s = load4x2(sumL + k, sumR + k);
#pragma GCC unroll 2
            for (int g = 0; g < kGroups; ++g)
            {
                float* const* gb = b + 8 * g;
                r[g][0] = load4x2(gb[0] + i, gb[4] + i);
                r[g][1] = load4x2(gb[1] + i, gb[5] + i);
                r[g][2] = load4x2(gb[2] + i, gb[6] + i);
                r[g][3] = load4x2(gb[3] + i, gb[7] + i);
                s += r[g][0];
                s += r[g][1];
                s += r[g][2];
                s += r[g][3];
            }
            store4x2(sumL + k, sumR + k, s);
            in4 = load4(in + k);
            if (!Steady)
            {
                undamp4 = load4(p.undamp + k);
                damp4 = load4(p.damp + k);
                feedback4 = load4(p.feedback + k);
            }
            // Columns: one sample of a group's eight combs.
#pragma GCC unroll 2
            for (int g = 0; g < kGroups; ++g)
                transposeHalves(r[g][0], r[g][1], r[g][2], r[g][3]);
#pragma GCC unroll 2
            for (int g = 0; g < kGroups; ++g)
                step(r[g][0], last[g], std::integral_constant<int, 0>{});
#pragma GCC unroll 2
            for (int g = 0; g < kGroups; ++g)
                step(r[g][1], last[g], std::integral_constant<int, 1>{});
#pragma GCC unroll 2
            for (int g = 0; g < kGroups; ++g)
                step(r[g][2], last[g], std::integral_constant<int, 2>{});
#pragma GCC unroll 2
            for (int g = 0; g < kGroups; ++g)
                step(r[g][3], last[g], std::integral_constant<int, 3>{});
#pragma GCC unroll 2
            for (int g = 0; g < kGroups; ++g)
            {
                transposeHalves(r[g][0], r[g][1], r[g][2], r[g][3]);
                float* const* gb = b + 8 * g;
                store4x2(gb[0] + i, gb[4] + i, r[g][0]);
                store4x2(gb[1] + i, gb[5] + i, r[g][1]);
                store4x2(gb[2] + i, gb[6] + i, r[g][2]);
                store4x2(gb[3] + i, gb[7] + i, r[g][3]);
            }
        }
        for (int g = 0; g < kGroups; ++g)
            for (int j = 0; j < 8; ++j)
                lines[8 * g + j]->last = last[g][j];
        if (i < m)
        {
            // The last few samples, comb by comb; each channel's combs in
            // order, so each sum contribution still follows the one before.
            for (int j = 0; j < kLines; ++j)
            {
                lines[j]->index += i;
                combScalar<Steady>(*lines[j], in, (j % 8) < 4 ? sumL : sumR, p, done + i, m - i);
                lines[j]->index -= i;
            }
        }
        for (DelayLine* line : lines)
            line->advance(m);
        done += m;
    }
}

AK_WIDER_VECTORS
void runCombsSteady(DelayLine (*combs)[kCombs], const float* in, float* sumL, float* sumR, const ChunkParameters& p,
                    int n) noexcept
{
    combBody<true>(combs, in, sumL, sumR, p, n);
}

AK_WIDER_VECTORS
void runCombsGliding(DelayLine (*combs)[kCombs], const float* in, float* sumL, float* sumR, const ChunkParameters& p,
                     int n) noexcept
{
    combBody<false>(combs, in, sumL, sumR, p, n);
}

// One allpass over n samples in place: out = buffer - in; buffer = in + buffer / 2.
// Within a stretch that does not wrap every sample is independent.
AK_WIDER_VECTORS
void runAllPass(DelayLine& a, float* x, int n) noexcept
{
    int done = 0;
    while (done < n)
    {
        const int m = std::min(n - done, a.untilWrap());
        float* buffer = a.data + a.index;
        float* io = x + done;
        int i = 0;
        for (; i + 8 <= m; i += 8)
        {
            const Float8 input = load8(io + i);
            const Float8 buffered = load8(buffer + i);
            Float8 stored = input + (buffered * 0.5f);
            flushTinyInPlace(stored);
            store8(buffer + i, stored);
            store8(io + i, buffered - input);
        }
        for (; i < m; ++i)
        {
            const float input = io[i];
            const float buffered = buffer[i];
            buffer[i] = flushTiny(input + (buffered * 0.5f));
            io[i] = buffered - input;
        }
        a.advance(m);
        done += m;
    }
}

inline bool setUnit(float& field, float value) noexcept
{
    if (!std::isfinite(value))
        return false;
    field = std::clamp(value, 0.0f, 1.0f);
    return true;
}
} // namespace

struct Reverb::State
{
    State(double sr, double maxSr) : fade(sr)
    {
        const double rate = (std::isfinite(maxSr) && maxSr > 0.0) ? std::min(sr, maxSr) : sr;
        const int intRate = static_cast<int>(rate);
        int total = 0;
        const auto lineSize = [intRate](int tuning) { return std::max(1, (intRate * tuning) / 44100); };
        for (int j = 0; j < kCombs; ++j)
            for (int ch = 0; ch < 2; ++ch)
                total += combs[ch][j].size = lineSize(kCombTunings[j] + ch * kStereoSpread);
        for (int j = 0; j < kAllPasses; ++j)
            for (int ch = 0; ch < 2; ++ch)
                total += allPasses[ch][j].size = lineSize(kAllPassTunings[j] + ch * kStereoSpread);
        storage.assign(static_cast<size_t>(total), 0.0f);
        float* next = storage.data();
        for (auto& channel : combs)
            for (auto& line : channel)
                next = (line.data = next) + line.size;
        for (auto& channel : allPasses)
            for (auto& line : channel)
                next = (line.data = next) + line.size;

        for (auto* smoother : {&damping, &feedback, &dryGain, &wetGain1, &wetGain2})
            smoother->reset(rate, kSmoothSeconds);
        apply();
        // Start at the set values rather than gliding from defaults.
        for (auto* smoother : {&damping, &feedback, &dryGain, &wetGain1, &wetGain2})
            smoother->setCurrentAndTargetValue(smoother->getTargetValue());
    }

    void apply() noexcept
    {
        const float wet = mix * kWetScale * kWetScaleFactor;
        dryGain.setTargetValue((1.0f - mix) * kDryScale * kDryScaleFactor);
        wetGain1.setTargetValue(0.5f * wet * (1.0f + width));
        wetGain2.setTargetValue(0.5f * wet * (1.0f - width));
        damping.setTargetValue(damp * kDampScale);
        feedback.setTargetValue(roomSize * kRoomScale + kRoomOffset);
    }

    void clear() noexcept
    {
        std::fill(storage.begin(), storage.end(), 0.0f);
        for (auto& channel : combs)
            for (auto& line : channel)
                line.last = 0.0f;
    }

    bool smoothing() const noexcept
    {
        return damping.isSmoothing() || feedback.isSmoothing() || dryGain.isSmoothing() || wetGain1.isSmoothing() ||
               wetGain2.isSmoothing();
    }

    // The parameters of the next n samples; while steady only the first
    // entry of each is set (and used).
    void fillParameters(bool steady, int n) noexcept
    {
        ChunkParameters& p = parameters;
        if (steady)
        {
            p.damp[0] = damping.getTargetValue();
            p.undamp[0] = 1.0f - p.damp[0];
            p.feedback[0] = feedback.getTargetValue();
            p.dry[0] = dryGain.getTargetValue();
            p.wet1[0] = wetGain1.getTargetValue();
            p.wet2[0] = wetGain2.getTargetValue();
            return;
        }
        for (int i = 0; i < n; ++i)
        {
            p.damp[i] = damping.getNextValue();
            p.undamp[i] = 1.0f - p.damp[i];
            p.feedback[i] = feedback.getNextValue();
            p.dry[i] = dryGain.getNextValue();
            p.wet1[i] = wetGain1.getNextValue();
            p.wet2[i] = wetGain2.getNextValue();
        }
    }

    // n frames of interleaved stereo through the reverb into left and right.
    AK_WIDER_VECTORS void run(const float* block, int n) noexcept
    {
        const bool steady = !smoothing();
        fillParameters(steady, n);
        int i = 0;
        for (; i + 4 <= n; i += 4)
        {
            Float4 l, r;
            splitFrames(block + 2 * i, l, r);
            store4(left + i, l);
            store4(right + i, r);
            store4(input + i, (l + r) * kInputGain);
            store4(wetL + i, Float4{});
            store4(wetR + i, Float4{});
        }
        for (; i < n; ++i)
        {
            left[i] = block[2 * i];
            right[i] = block[2 * i + 1];
            input[i] = (left[i] + right[i]) * kInputGain;
            wetL[i] = 0.0f;
            wetR[i] = 0.0f;
        }
        (steady ? runCombsSteady : runCombsGliding)(combs, input, wetL, wetR, parameters, n);
        for (int j = 0; j < kAllPasses; ++j)
        {
            runAllPass(allPasses[0][j], wetL, n);
            runAllPass(allPasses[1][j], wetR, n);
        }
        // wet1 weighs the wet signal of the same side, wet2 the other side's.
        const ChunkParameters& p = parameters;
        if (steady)
            mixInto(n, [&p](int) { return p.dry[0]; }, [&p](int) { return p.wet1[0]; },
                    [&p](int) { return p.wet2[0]; });
        else
            mixInto(n, [&p](int i) { return p.dry[i]; }, [&p](int i) { return p.wet1[i]; },
                    [&p](int i) { return p.wet2[i]; });
    }

    template <typename Dry, typename Wet1, typename Wet2>
    void mixInto(int n, Dry dry, Wet1 wet1, Wet2 wet2) noexcept
    {
        const auto four = [](auto value, int i) { return Float4{value(i), value(i + 1), value(i + 2), value(i + 3)}; };
        int i = 0;
        for (; i + 4 <= n; i += 4)
        {
            const Float4 w1 = four(wet1, i), w2 = four(wet2, i), d = four(dry, i);
            const Float4 wl = load4(wetL + i), wr = load4(wetR + i);
            store4(left + i, wl * w1 + wr * w2 + load4(left + i) * d);
            store4(right + i, wr * w1 + wl * w2 + load4(right + i) * d);
        }
        for (; i < n; ++i)
        {
            const float outL = wetL[i] * wet1(i) + wetR[i] * wet2(i) + left[i] * dry(i);
            const float outR = wetR[i] * wet1(i) + wetL[i] * wet2(i) + right[i] * dry(i);
            left[i] = outL;
            right[i] = outR;
        }
    }

    SwitchRamp fade;
    std::vector<float> storage;
    DelayLine combs[2][kCombs];
    DelayLine allPasses[2][kAllPasses];
    juce::SmoothedValue<float> damping, feedback, dryGain, wetGain1, wetGain2;
    float mix = 0.0f;
    float roomSize = 0.5f;
    float damp = 0.5f;
    float width = 1.0f;
    ChunkParameters parameters;
    float input[kChunk] = {};
    float wetL[kChunk] = {};
    float wetR[kChunk] = {};
    float left[kChunk] = {};
    float right[kChunk] = {};
};

Reverb::Reverb(double sampleRate, double maxSampleRate)
    : state_(std::make_unique<State>(usableSampleRate(sampleRate),
                                     maxSampleRate))
{
}

Reverb::~Reverb() = default;

void Reverb::setEnabled(bool enabled) noexcept { state_->fade.set(enabled); }
bool Reverb::isEnabled() const noexcept { return state_->fade.isOn(); }
bool Reverb::isBypassed() const noexcept { return state_->fade.settledOff(); }

void Reverb::setMix(float mix) noexcept
{
    if (setUnit(state_->mix, mix))
        state_->apply();
}

void Reverb::setRoomSize(float roomSize) noexcept
{
    if (setUnit(state_->roomSize, roomSize))
        state_->apply();
}

void Reverb::setDamping(float damping) noexcept
{
    if (setUnit(state_->damp, damping))
        state_->apply();
}

void Reverb::setWidth(float width) noexcept
{
    if (setUnit(state_->width, width))
        state_->apply();
}

float Reverb::mix() const noexcept { return state_->mix; }
float Reverb::roomSize() const noexcept { return state_->roomSize; }
float Reverb::damping() const noexcept { return state_->damp; }
float Reverb::width() const noexcept { return state_->width; }

void Reverb::process(float* interleaved, int frames) noexcept
{
    if (interleaved == nullptr || frames <= 0)
        return;

    State& s = *state_;
    if (s.fade.settledOff())
        return;

    // Back on after being fully off: the old tail must not resurface.
    if (s.fade.atZero())
        s.clear();

    for (int start = 0; start < frames; start += kChunk)
    {
        const int n = std::min(kChunk, frames - start);
        float* block = interleaved + 2 * start;

        s.run(block, n);

        bool finite = true;
        if (s.fade.settledOn())
        {
            // x - x is 0 for every finite x, NaN otherwise.
            Float4 nonFinite = {};
            int i = 0;
            for (; i + 4 <= n; i += 4)
            {
                const Float4 l = load4(s.left + i), r = load4(s.right + i);
                joinFrames(l, r, block + 2 * i);
                nonFinite += (l - l) + (r - r);
            }
            finite = nonFinite[0] == 0.0f && nonFinite[1] == 0.0f && nonFinite[2] == 0.0f && nonFinite[3] == 0.0f;
            for (; i < n; ++i)
            {
                block[2 * i] = s.left[i];
                block[2 * i + 1] = s.right[i];
                finite = finite && std::isfinite(s.left[i]) && std::isfinite(s.right[i]);
            }
        }
        else
        {
            for (int i = 0; i < n; ++i)
            {
                const float w = s.fade.next();
                block[2 * i] = crossfade(block[2 * i], s.left[i], w);
                block[2 * i + 1] = crossfade(block[2 * i + 1], s.right[i], w);
                finite = finite && std::isfinite(s.left[i]) && std::isfinite(s.right[i]);
            }
        }
        // A non-finite sample would circulate in the delay lines for good.
        if (!finite)
            s.clear();
    }
}
} // namespace audiokit
