// Live mode in the engine: the latency it reports per rate, the delay the
// output really has, block-size invariance, and the switch between modes
// while audio runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "EngineFixture.h"
#include "tests/support/PeriodNear.h"
#include "engine/core/VoiceEngine.h"

namespace
{
// A sung "ah" on a held note: harmonics falling 12 dB per octave above the
// second, shaped by one formant, with a 5 Hz vibrato of cents, between fades.
std::vector<float> sungNote(int rate, double midi, double seconds, double vibratoCents = 0.0)
{
    const int length = (int)(seconds * rate);
    std::vector<float> out((size_t)length);
    double phase = 0.0;
    const int fade = rate / 50;
    for (int i = 0; i < length; ++i)
    {
        const double t = (double)i / rate;
        const double note = midi + vibratoCents / 100.0 * std::sin(2.0 * M_PI * 5.0 * t);
        const double f0 = 440.0 * std::pow(2.0, (note - 69.0) / 12.0);
        phase += f0 / rate;
        phase -= std::floor(phase);
        double v = 0.0;
        for (int k = 1; k * f0 < 6000.0; ++k)
        {
            const double d = (k * f0 - 700.0) / 150.0;
            const double tilt = k <= 2 ? 1.0 : 4.0 / (k * k);
            v += tilt * (0.1 + 1.0 / (1.0 + d * d)) * std::sin(2.0 * M_PI * k * phase);
        }
        double g = 0.15;
        if (i < fade)
            g *= (double)i / fade;
        if (length - i < fade)
            g *= (double)(length - i) / fade;
        out[(size_t)i] = (float)(g * v);
    }
    return out;
}

// A voice with irregular periods: glottal pulses whose periods vary at
// random (standard deviation `jitter` of the period) and whose levels vary
// by a tenth, differentiated and shaped by two resonances.
std::vector<float> jitteryVoice(int rate, double midi, double seconds, double jitter)
{
    const double period = rate / (440.0 * std::pow(2.0, (midi - 69.0) / 12.0));
    unsigned seed = 12345u;
    auto uniform = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return ((double)(seed >> 8) + 0.5) / (double)(1u << 24);
    };
    auto gauss = [&] { return std::sqrt(-2.0 * std::log(uniform())) * std::cos(2.0 * M_PI * uniform()); };
    std::vector<double> flow;
    double start = 0.0;
    while (flow.size() < (size_t)(seconds * rate))
    {
        const double p = period * (1.0 + jitter * gauss());
        const double level = 1.0 + 0.1 * gauss();
        const double end = start + p;
        for (double t = std::ceil(start); t < end; t += 1.0)
        {
            const double phase = (t - start) / p;
            const double s = phase < 0.6 ? std::sin(M_PI * phase / 0.6) : 0.0;
            flow.push_back(level * s * s);
        }
        start = end;
    }
    std::vector<float> out(flow.size());
    const double formants[2][2] = {{700.0, 100.0}, {1200.0, 120.0}};
    double y[2][2] = {};
    for (size_t i = 1; i < flow.size(); ++i)
    {
        const double d = flow[i] - flow[i - 1];
        double v = 0.0;
        for (int f = 0; f < 2; ++f)
        {
            const double r = std::exp(-M_PI * formants[f][1] / rate);
            const double o = d + 2.0 * r * std::cos(2.0 * M_PI * formants[f][0] / rate) * y[f][0] - r * r * y[f][1];
            y[f][1] = y[f][0];
            y[f][0] = o;
            v += (f == 0 ? 1.0 : 0.5) * o;
        }
        out[i] = (float)(0.02 * v);
    }
    return out;
}

using testsupport::periodNear;

// Runs input through the engine in blocks of the repeating pattern; returns
// the left output. blocked, when given, receives the input as the engine saw
// it (DC-blocked), which the output follows.
std::vector<float> run(VoiceEngine* engine, std::vector<float> input, const std::vector<int>& pattern,
                       std::vector<float>* blocked = nullptr)
{
    const int len = (int)input.size();
    std::vector<float> left((size_t)len), right((size_t)len);
    int s = 0;
    for (size_t k = 0; s < len; ++k)
    {
        const int n = std::min(pattern[k % pattern.size()], len - s);
        engineProcess(engine, input.data() + s, left.data() + s, right.data() + s, n);
        s += n;
    }
    if (blocked != nullptr)
        *blocked = input;
    return left;
}

// The lag (0..maxLag) at which y best matches x, by normalised cross-correlation
// over x[from..to).
int bestLag(const std::vector<float>& x, const std::vector<float>& y, int from, int to, int maxLag)
{
    int best = -1;
    double bestScore = -1e30;
    for (int lag = 0; lag <= maxLag; ++lag)
    {
        double xy = 0.0, yy = 0.0;
        for (int i = from; i < to && i + lag < (int)y.size(); ++i)
        {
            xy += (double)x[(size_t)i] * y[(size_t)(i + lag)];
            yy += (double)y[(size_t)(i + lag)] * y[(size_t)(i + lag)];
        }
        const double score = yy > 0.0 ? xy / std::sqrt(yy) : 0.0;
        if (score > bestScore)
        {
            bestScore = score;
            best = lag;
        }
    }
    return best;
}

float largestStep(const std::vector<float>& x, size_t from, size_t to)
{
    float step = 0.0f;
    for (size_t i = std::max<size_t>(from, 1); i < to && i < x.size(); ++i)
        step = std::max(step, std::fabs(x[i] - x[i - 1]));
    return step;
}

class LiveModeTest : public EngineFixture
{
};
} // namespace

TEST_F(LiveModeTest, ReportsAQuarterFrameInLiveModeAndAFrameOtherwise)
{
    const struct
    {
        int rate;
        int full;
        int live;
    } cases[] = {
        {22050, 512, 128}, {24000, 512, 128}, {32000, 1024, 256}, {44100, 1024, 256},
        {48000, 1024, 256}, {88200, 2048, 512}, {96000, 2048, 512},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.rate);
        build(c.rate, 512);
        EXPECT_EQ(engineGetLatency(engine), c.full);
        EXPECT_EQ(engineGetLiveMode(engine), 0);
        engineSetLiveMode(engine, 1);
        EXPECT_EQ(engineGetLatency(engine), c.live);
        EXPECT_EQ(engineLatencyFor(&config, 1), c.live);
        EXPECT_EQ(engineLatencyFor(&config, 0), c.full);
        engineSetLiveMode(engine, 0);
        EXPECT_EQ(engineGetLatency(engine), c.full);
    }
}

TEST_F(LiveModeTest, OutputIsDelayedByTheReportedLatency)
{
    const int rates[] = {44100, 48000, 96000};
    const int blocks[] = {32, 64, 512};
    for (int rate : rates)
        for (int block : blocks)
        {
            SCOPED_TRACE(::testing::Message() << rate << " Hz, block " << block);
            // A voice at correction strength 0 (the note kept as sung), then
            // silence with an impulse: unvoiced, so passed straight through.
            build(rate, block);
            engineSetLiveMode(engine, 1);
            engineSetGlobalStrength(engine, 0.0f);
            const int latency = engineGetLatency(engine);
            std::vector<float> input = sungNote(rate, 57.3, 1.5, 20.0);
            const int impulseAt = (int)input.size() + rate / 2;
            input.resize((size_t)impulseAt + rate / 2, 0.0f);
            input[(size_t)impulseAt] = 0.5f;
            std::vector<float> blocked;
            const std::vector<float> out = run(engine, input, {block}, &blocked);
            EXPECT_NEAR(bestLag(blocked, out, rate / 2, rate * 3 / 2, 2 * latency), latency, 1);
            size_t peak = (size_t)impulseAt;
            for (size_t i = (size_t)impulseAt; i < out.size(); ++i)
                if (std::fabs(out[i]) > std::fabs(out[peak]))
                    peak = i;
            EXPECT_EQ((int)peak - impulseAt, latency);
            EXPECT_LE(latency, rate <= 48000 ? 256 : 512);
        }
}

TEST_F(LiveModeTest, BlockSizesDoNotChangeTheOutput)
{
    // Notes off the scale, a gap of silence and a jump: voiced and unvoiced
    // hops, onsets and a pitch jump, corrected at full strength.
    std::vector<float> input = sungNote(44100, 60.4, 0.7, 30.0);
    input.resize(input.size() + 8000, 0.0f);
    const std::vector<float> second = sungNote(44100, 66.6, 0.6);
    input.insert(input.end(), second.begin(), second.end());
    const std::vector<float> third = sungNote(44100, 54.2, 0.5);
    input.insert(input.end(), third.begin(), third.end());

    const std::vector<std::vector<int>> patterns = {{4096}, {1}, {64}, {512}, {1000}, {7, 300, 1, 4096, 77}};
    std::vector<float> reference;
    for (const auto& pattern : patterns)
    {
        SCOPED_TRACE(pattern.size() == 1 ? pattern[0] : -1);
        build(44100, 4096);
        engineSetLiveMode(engine, 1);
        engineSetGlobalStrength(engine, 1.0f);
        const std::vector<float> out = run(engine, input, pattern);
        if (reference.empty())
        {
            reference = out;
            EXPECT_GT(largestStep(out, 0, out.size()), 0.001f) << "the voice is heard";
            continue;
        }
        ASSERT_EQ(out.size(), reference.size());
        size_t firstDifference = out.size();
        for (size_t i = 0; i < out.size() && firstDifference == out.size(); ++i)
            if (out[i] != reference[i])
                firstDifference = i;
        EXPECT_EQ(firstDifference, out.size()) << "first difference at sample " << firstDifference;
    }
}

TEST_F(LiveModeTest, SwitchingWhileAVowelSoundsMakesNoClick)
{
    // The same sustained vowel in each mode alone gives the largest step the
    // voice itself makes; switching back and forth (every 100 ms, at block
    // boundaries of 64) must stay within it.
    const std::vector<float> input = sungNote(44100, 57.3, 3.0, 20.0);
    const size_t from = 44100 / 4, to = input.size() - 44100 / 10;
    float ownStep = 0.0f;
    for (int live = 0; live < 2; ++live)
    {
        build(44100, 64);
        engineSetLiveMode(engine, live);
        ownStep = std::max(ownStep, largestStep(run(engine, input, {64}), from, to));
    }
    ASSERT_GT(ownStep, 0.0f);

    build(44100, 64);
    std::vector<float> left(input.size()), right(input.size());
    std::vector<float> block(64);
    int switches = 0;
    for (size_t s = 0; s < input.size(); s += 64)
    {
        if (s > 0 && s % 4410 < 64)
        {
            engineSetLiveMode(engine, !engineGetLiveMode(engine));
            ++switches;
        }
        const int n = (int)std::min<size_t>(64, input.size() - s);
        std::copy(input.begin() + (long)s, input.begin() + (long)s + n, block.begin());
        engineProcess(engine, block.data(), left.data() + s, right.data() + s, n);
    }
    EXPECT_GT(switches, 20);
    for (float v : left)
        ASSERT_TRUE(std::isfinite(v));
    EXPECT_LE(largestStep(left, from, to), ownStep);
    EXPECT_GT(largestStep(left, from, to), 0.2f * ownStep) << "the voice is heard throughout";
}

TEST_F(LiveModeTest, IrregularPeriodsComeOutAtTheTargetPeriod)
{
    // A voice 30 cents above A3 whose periods vary by 3 %, corrected at full
    // strength: every grain sits on one of the input's own pulses, so each
    // stretch of 46 ms has the target's period. Grains cut on marks
    // extrapolated at the mean period carried the input's irregular periods
    // along, and most stretches read a few cents sharp.
    const std::vector<float> input = jitteryVoice(44100, 57.3, 3.0, 0.03);
    const double target = 44100.0 / 220.0;
    for (int block : {64, 512})
    {
        SCOPED_TRACE(block);
        build(44100, block);
        engineSetLiveMode(engine, 1);
        engineSetGlobalStrength(engine, 1.0f);
        const std::vector<float> out = run(engine, input, {block});
        std::vector<double> cents;
        for (size_t from = 22050; from + 2048 <= 110250; from += 1024)
            cents.push_back(1200.0 * std::log2(target / periodNear(out, from, from + 2048, target)));
        std::sort(cents.begin(), cents.end());
        const double within = (double)std::count_if(cents.begin(), cents.end(),
                                                    [](double c) { return std::fabs(c) <= 10.0; });
        EXPECT_GE(within / (double)cents.size(), 0.9);
        EXPECT_NEAR(cents[cents.size() / 2], 0.0, 2.0) << "median";
    }
}
