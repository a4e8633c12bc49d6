// The detector against an independent tracker (aubio's yinfft) on a spoken
// sentence (espeak-ng) and on a vowel glide from A3 to A4. Both files are
// made at run time; the test is skipped when the tools are missing.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AnalysisTestSupport.h"
#include "WavFile.h"

namespace
{
bool toolAvailable(const char* name)
{
    const std::string cmd = std::string("command -v ") + name + " > /dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

struct TempDir
{
    std::string path;
    TempDir()
    {
        char name[] = "/tmp/quavel-analysis-XXXXXX";
        if (mkdtemp(name) != nullptr)
            path = name;
    }
    ~TempDir()
    {
        if (!path.empty())
            std::system(("rm -rf '" + path + "'").c_str());
    }
};

struct TimedPitch
{
    double seconds;
    double hz;  // 0 when unvoiced
};

// aubio's estimate per hop of 512 samples; 0 where it is not voiced. The
// tolerance of 0.4 keeps only the frames aubio is confident about: with its
// loose default it reports fricatives and voice onsets at several hundred Hz
// in a voice of about 100 Hz.
std::vector<TimedPitch> aubioPitch(const std::string& wav)
{
    std::vector<TimedPitch> out;
    const std::string cmd = "aubiopitch -i '" + wav + "' -p yinfft -B 2048 -H 512 -l 0.4 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr)
        return out;
    double t, f;
    while (std::fscanf(p, "%lf %lf", &t, &f) == 2)
        out.push_back({t, f});
    pclose(p);
    return out;
}

struct Agreement
{
    int compared = 0;
    double shareWithin50 = 0.0;
    double medianCents = 0.0;
};

// Compares the detector's voiced hops with aubio's voiced frames at the same
// time (the centre of the hop's frame against aubio's stamp).
Agreement compareWithAubio(const WavData& wav, const std::vector<TimedPitch>& reference)
{
    AnalysisRig rig(wav.rate);
    std::vector<double> cents;
    // Calibrated on the glide: aubio's stamps line up with the frame centres.
    const double aubioDelay = 0.0;
    rig.runAll(wav.samples, [&](int index, const HopAnalysis& hop) {
        if (!hop.voiced)
            return;
        const double end = rig.config.pitchWindowSize + (double)index * rig.config.hopSize;
        const double centre = (end - rig.config.frameSize / 2.0) / wav.rate;
        const TimedPitch* nearest = nullptr;
        for (const TimedPitch& r : reference)
            if (nearest == nullptr ||
                std::fabs(r.seconds + aubioDelay - centre) < std::fabs(nearest->seconds + aubioDelay - centre))
                nearest = &r;
        if (nearest == nullptr || std::fabs(nearest->seconds + aubioDelay - centre) > 0.006 ||
            !(nearest->hz > 60.0 && nearest->hz < 1700.0))
            return;
        cents.push_back(std::fabs(centsBetween(hop.f0Hz, nearest->hz)));
    });
    Agreement a;
    a.compared = (int)cents.size();
    if (cents.empty())
        return a;
    a.shareWithin50 = (double)std::count_if(cents.begin(), cents.end(), [](double c) { return c <= 50.0; }) /
                      (double)cents.size();
    std::sort(cents.begin(), cents.end());
    a.medianCents = cents[cents.size() / 2];
    return a;
}

class TrackerComparison : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char* tool : {"aubiopitch", "espeak-ng", "sox"})
            if (!toolAvailable(tool))
                GTEST_SKIP() << tool << " is not installed";
        ASSERT_FALSE(dir.path.empty());
    }
    TempDir dir;
};

TEST_F(TrackerComparison, SpokenSentenceAgreesWithAubio)
{
    const std::string raw = dir.path + "/speech.wav", wav = dir.path + "/speech44.wav";
    const std::string speak = "espeak-ng -w '" + raw +
                              "' 'Every singer knows the feeling of a melody that rises slowly, "
                              "then falls back home again.' > /dev/null 2>&1";
    ASSERT_EQ(std::system(speak.c_str()), 0);
    ASSERT_EQ(std::system(("sox '" + raw + "' -r 44100 -b 16 -c 1 '" + wav + "' > /dev/null 2>&1").c_str()), 0);
    WavData data;
    ASSERT_TRUE(readWav16Mono(wav, data));
    ASSERT_EQ(data.rate, 44100);
    const Agreement a = compareWithAubio(data, aubioPitch(wav));
    std::printf("speech: %d hops compared, %.1f %% within 50 cents, median difference %.2f cents\n", a.compared,
                100.0 * a.shareWithin50, a.medianCents);
    ASSERT_GT(a.compared, 50);
    EXPECT_GE(a.shareWithin50, 0.90);
}

TEST_F(TrackerComparison, VowelGlideAgreesWithAubio)
{
    const std::string wav = dir.path + "/glide.wav";
    const int rate = 44100;
    // A3 to A4 over two seconds, exponentially.
    const std::vector<float> glide = vowelTone([](double t) { return 220.0 * std::pow(2.0, t / 2.0); }, 0.3,
                                               (size_t)rate * 2, rate);
    ASSERT_TRUE(writeWav16Mono(wav, glide, rate));
    WavData data;
    ASSERT_TRUE(readWav16Mono(wav, data));
    const Agreement a = compareWithAubio(data, aubioPitch(wav));
    std::printf("glide: %d hops compared, %.1f %% within 50 cents, median difference %.2f cents\n", a.compared,
                100.0 * a.shareWithin50, a.medianCents);
    ASSERT_GT(a.compared, 100);
    EXPECT_GE(a.shareWithin50, 0.90);
}

TEST(WavFile, RoundTripAndRejection)
{
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    const std::vector<float> s = sineWave(440.0, 0.5, 1000, 22050);
    ASSERT_TRUE(writeWav16Mono(dir.path + "/a.wav", s, 22050));
    WavData back;
    ASSERT_TRUE(readWav16Mono(dir.path + "/a.wav", back));
    EXPECT_EQ(back.rate, 22050);
    ASSERT_EQ(back.samples.size(), s.size());
    for (size_t i = 0; i < s.size(); ++i)
        EXPECT_NEAR(back.samples[i], s[i], 1.0 / 16384.0);
    FILE* f = std::fopen((dir.path + "/bad.wav").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("RIFF\x10\0\0\0WAVEjunk", f);
    std::fclose(f);
    EXPECT_FALSE(readWav16Mono(dir.path + "/bad.wav", back));
}
} // namespace
