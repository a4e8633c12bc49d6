// Sound checks on rendered files: correction onto a scale, a harmony voice,
// transparency with correction off, every shipped preset on the demo voice
// and on digital silence, and smooth PSOLA grain joins. Pitch is measured
// with aubio, not with our own detector.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sys/wait.h>

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include "engine/Engine.h"
#include "engine/core/HeldNotes.h"
#include "plugin/EngineHost.h"
#include "tests/support/EngineConfigFor.h"
#include "tests/support/PeriodNear.h"

namespace
{
constexpr int kRate = 44100;

// One note of a generated vowel line: MIDI note (fractional) and length.
struct Note
{
    float midi;
    float seconds;
};

// A sung "ah": a glottal-like source (harmonics falling 12 dB per octave
// above the second) shaped by three formant resonances, phase-continuous
// across note changes, with short fades at both ends.
std::vector<float> vowelLine(const std::vector<Note>& notes, float vibratoCents = 0.0f)
{
    const float formantHz[3] = {730.0f, 1090.0f, 2440.0f};
    const float formantWidthHz[3] = {90.0f, 110.0f, 160.0f};
    const float formantGain[3] = {1.0f, 0.5f, 0.25f};
    std::vector<float> out;
    double phase = 0.0;
    double time = 0.0;
    for (const Note& note : notes)
    {
        const int length = (int)(note.seconds * kRate);
        for (int i = 0; i < length; ++i, time += 1.0 / kRate)
        {
            const double midi = note.midi + vibratoCents / 100.0 * std::sin(2.0 * M_PI * 5.0 * time);
            const double f0 = 440.0 * std::pow(2.0, (midi - 69.0) / 12.0);
            phase += f0 / kRate;
            phase -= std::floor(phase);
            double v = 0.0;
            for (int k = 1; k * f0 < 8000.0; ++k)
            {
                const double f = k * f0;
                double envelope = 0.02;
                for (int j = 0; j < 3; ++j)
                {
                    const double d = (f - formantHz[j]) / formantWidthHz[j];
                    envelope += formantGain[j] / (1.0 + d * d);
                }
                const double tilt = k <= 2 ? 1.0 : 4.0 / (k * k);
                v += tilt * envelope * std::sin(2.0 * M_PI * k * phase);
            }
            out.push_back((float)v);
        }
    }
    float peak = 0.0f;
    for (float v : out)
        peak = std::max(peak, std::fabs(v));
    const int fade = kRate / 50;
    for (size_t i = 0; i < out.size(); ++i)
    {
        float g = 0.4f / peak;
        if ((int)i < fade)
            g *= (float)i / fade;
        if ((int)(out.size() - i) < fade)
            g *= (float)(out.size() - i) / fade;
        out[i] *= g;
    }
    return out;
}

// Start and end (seconds) of the steady part of every note: a settling time
// after each change, and the fades, left out.
std::vector<std::pair<double, double>> steadyStretches(const std::vector<Note>& notes, double settle)
{
    std::vector<std::pair<double, double>> stretches;
    double t = 0.0;
    for (const Note& note : notes)
    {
        stretches.push_back({t + settle, t + note.seconds - 0.05});
        t += note.seconds;
    }
    return stretches;
}

bool inStretches(double t, const std::vector<std::pair<double, double>>& stretches)
{
    for (const auto& s : stretches)
        if (t >= s.first && t <= s.second)
            return true;
    return false;
}

// A complete one-or-more-voice preset document with every gain at 0 dB and
// no effects; voices are given as extra keys over a neutral voice.
std::string neutralVoice(const std::string& overrides)
{
    auto list = [](int count, const char* value) {
        std::string out = "[";
        for (int i = 0; i < count; ++i)
            out += std::string(i ? ", " : "") + value;
        return out + "]";
    };
    // cJSON takes the first of duplicate keys, so overrides come first.
    return "{" + overrides + (overrides.empty() ? "" : ", ") +
           "\"synthesisType\": 0, \"resynthesisGroup\": 0, \"maxSinusoids\": 128, \"clampFactor\": 1,"
           " \"evidenceThreshold\": 1, \"unvoicedGainDb\": 0, \"hiPassNoiseGainDb\": 0, \"skipNoise\": 0,"
           " \"voiceAdjustmentDb\": 0, \"reverseGrain\": 0, \"vibratoStrategy\": 0, \"vibratoFrequency\": 0,"
           " \"vibratoAmplitude\": 0, \"vibratoAttackSec\": 0, \"formantStrategy\": 0, \"formantPivot\": 0,"
           " \"formantMul\": 1, \"formantConstant\": 0, \"frequencyStrategy\": 0, \"stretchCoefficient\": 1,"
           " \"spectralEqType\": 0, \"eqSpeed\": 0, \"eqAmount\": 0, \"eq\": " +
           list(60, "0") + ", \"panningType\": 0, \"panData\": " + list(60, "0.5") +
           ", \"harmonicEq\": " + list(32, "0") + ", \"harmony\": " + list(12, "0") +
           ", \"sequencer\": " + list(16, "1") + "}";
}

std::string presetDocument(const std::vector<std::string>& voices)
{
    std::string list;
    for (size_t i = 0; i < voices.size(); ++i)
        list += (i ? ", " : "") + voices[i];
    return "{\"numVoices\": " + std::to_string(voices.size()) +
           ", \"tempo\": 120, \"presetScaleLength\": 7, \"suggestedScaleIdx\": -1, \"levelAdjustment\": 0,"
           " \"vcoStrategy\": 1, \"voices\": [" + list + "], \"wetDry\": 0, \"delayTimeRight\": 0.5,"
           " \"delayFBRight\": 0, \"delayTimeLeft\": 0.5, \"delayFBLeft\": 0, \"crossoverFB\": 0,"
           // Row 0 of each mastering table is its bypass: loading the document
           // keeps the mastering out, as prepare leaves it.
           " \"mastering_compression\": {\"preset_idx\": 0}, \"mastering_eq\": {\"preset_idx\": 0},"
           " \"mastering_reverb\": {\"preset_idx\": 0}}";
}

struct PitchFrame
{
    double seconds;
    double midi;  // 0 where aubio finds no pitch
};

double nearestScaleDistanceCents(double midi, const std::vector<int>& pitchClasses)
{
    double best = 1e9;
    const int base = (int)std::floor(midi);
    for (int n = base - 2; n <= base + 2; ++n)
        if (std::find(pitchClasses.begin(), pitchClasses.end(), ((n % 12) + 12) % 12) != pitchClasses.end())
            best = std::min(best, std::fabs(midi - n) * 100.0);
    return best;
}

class SoundCheck : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char* dir = std::getenv("QUAVEL_SOUNDCHECK_DIR");
        folder = dir != nullptr ? juce::File(dir) : juce::File::getSpecialLocation(juce::File::tempDirectory)
                                                         .getChildFile("quavel-soundcheck");
        folder.createDirectory();
    }

    juce::File file(const std::string& name) const { return folder.getChildFile(name); }
    static std::string quoted(const juce::File& f) { return "'" + f.getFullPathName().toStdString() + "'"; }

    juce::File writeWav(const std::string& name, const std::vector<float>& samples)
    {
        const juce::File out = file(name);
        out.deleteFile();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer(
            wav.createWriterFor(new juce::FileOutputStream(out), kRate, 1, 24, {}, 0));
        const float* channels[1] = { samples.data() };
        writer->writeFromFloatArrays(channels, 1, (int)samples.size());
        return out;
    }

    juce::File writeText(const std::string& name, const std::string& text)
    {
        const juce::File out = file(name);
        out.replaceWithText(juce::String(text));
        return out;
    }

    // Renders in through quavel-render; returns its exit code.
    int render(const juce::File& in, const juce::File& out, const std::string& options)
    {
        const std::string command = std::string(QUAVEL_RENDER) + " " + quoted(in) + " " + quoted(out) + " " +
                                    options + " >/dev/null 2>&1";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Channels of a WAV file.
    static std::vector<std::vector<float>> readWav(const juce::File& in)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(in));
        if (reader == nullptr)
            return {};
        const int frames = (int)reader->lengthInSamples;
        juce::AudioBuffer<float> buffer((int)reader->numChannels, frames);
        reader->read(&buffer, 0, frames, 0, true, true);
        std::vector<std::vector<float>> channels;
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            channels.emplace_back(buffer.getReadPointer(c), buffer.getReadPointer(c) + frames);
        return channels;
    }

    // aubio's pitch track of a file, as MIDI notes.
    static std::vector<PitchFrame> aubioPitch(const juce::File& in, int buffer = 2048, int hop = 256)
    {
        const std::string command = std::string(QUAVEL_AUBIOPITCH) + " -i " + quoted(in) + " -u midi -B " +
                                    std::to_string(buffer) + " -H " + std::to_string(hop) + " -s -60 2>/dev/null";
        std::vector<PitchFrame> frames;
        FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr)
            return frames;
        double t, midi;
        while (std::fscanf(pipe, "%lf %lf", &t, &midi) == 2)
            frames.push_back({t, midi});
        pclose(pipe);
        return frames;
    }

    juce::File folder;
};

TEST_F(SoundCheck, CorrectionPresetsLandAnOffPitchLineOnCMajorNotes)
{
    // C-major notes sung 20 to 45 cents off, each way.
    const std::vector<Note> notes = {{60.30f, 0.6f}, {62.0f - 0.25f, 0.6f}, {64.40f, 0.6f}, {65.0f - 0.45f, 0.6f},
                                     {67.20f, 0.6f}, {69.0f - 0.35f, 0.6f}, {67.45f, 0.6f}, {64.0f - 0.30f, 0.6f},
                                     {62.35f, 0.6f}, {60.0f - 0.40f, 0.8f}};
    const juce::File in = writeWav("offpitch-in.wav", vowelLine(notes));
    const std::vector<int> cMajor = {0, 2, 4, 5, 7, 9, 11};
    const auto stretches = steadyStretches(notes, 0.12);
    auto shareOnScale = [&](const juce::File& f) {
        int voiced = 0, onScale = 0;
        for (const PitchFrame& p : aubioPitch(f))
        {
            if (p.midi <= 0.0 || !inStretches(p.seconds, stretches))
                continue;
            ++voiced;
            onScale += nearestScaleDistanceCents(p.midi, cMajor) <= 10.0 ? 1 : 0;
        }
        return std::make_pair(voiced, voiced > 0 ? (double)onScale / voiced : 0.0);
    };
    const auto input = shareOnScale(in);
    ASSERT_GT(input.first, 200);
    EXPECT_LT(input.second, 0.1) << "the input must start off the notes";
    RecordProperty("inputShareOnScale", std::to_string(input.second));

    const struct
    {
        const char* preset;
        const char* options;
        double minimumShare;
    } cases[] = {
        // The hard correction snaps every frame onto its note.
        {"hard_tune", "", 0.9},
        // The natural one (PSOLA on the singer's own waveform) glides in
        // more gently but still lands most steady frames on the note.
        {"natural_tune", "--strength 1", 0.9},
        // Live mode shifts the input's own waveform at a quarter frame's
        // delay, its note decided on the most recent frame.
        {"hard_tune", "--live --strength 1", 0.85},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.preset);
        const juce::File out = file(std::string("offpitch-") + c.preset + (std::strstr(c.options, "--live") ? "-live" : "") + ".wav");
        const std::string preset = std::string(QUAVEL_RESOURCES) + "/builtin/" + c.preset + ".json";
        ASSERT_EQ(render(in, out, "--preset '" + preset + "' --key C --scale major " + c.options), 0);
        const auto output = shareOnScale(out);
        ASSERT_GT(output.first, 200);
        EXPECT_GE(output.second, c.minimumShare) << "input on the notes: " << input.second;
        RecordProperty(std::string(c.preset) + "ShareOnScale", std::to_string(output.second));
        std::printf("%s %s: share of voiced frames within 10 cents of a C-major note %.3f (input %.3f)\n", c.preset, c.options,
                    output.second, input.second);
    }
}

TEST_F(SoundCheck, HarmonyVoiceSingsAThirdAboveInCMajor)
{
    const std::vector<Note> notes = {{64.0f, 2.0f}};
    const juce::File in = writeWav("e4-in.wav", vowelLine(notes));
    // Two voices: the lead pulled down to -120 dB, so that the harmony voice
    // is heard alone; "harmony" 2 in every degree.
    std::string harmony = "\"harmony\": [2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2]";
    const std::string doc = presetDocument(
        {neutralVoice("\"voiceAdjustmentDb\": -120, \"skipNoise\": 1"), neutralVoice(harmony)});
    const juce::File preset = writeText("harmony.json", doc);
    const juce::File out = file("e4-harmony.wav");
    ASSERT_EQ(render(in, out, "--preset " + quoted(preset) + " --key C --scale major"), 0);

    const auto stretches = steadyStretches(notes, 0.15);
    int voiced = 0, onG = 0;
    for (const PitchFrame& p : aubioPitch(out))
    {
        if (p.midi <= 0.0 || !inStretches(p.seconds, stretches))
            continue;
        ++voiced;
        onG += std::fabs(p.midi - 67.0) * 100.0 <= 10.0 ? 1 : 0;
    }
    ASSERT_GT(voiced, 100);
    EXPECT_GE((double)onG / voiced, 0.95);
    RecordProperty("shareOnG4", std::to_string((double)onG / voiced));
}

TEST_F(SoundCheck, CorrectionOffFollowsTheInputInPitchAndLevel)
{
    // A line with vibrato and notes off the scale, rendered with correction
    // strength 0 and every gain at 0 dB.
    const std::vector<Note> notes = {{57.3f, 0.8f}, {61.6f, 0.8f}, {63.2f, 0.8f}, {66.5f, 0.8f}};
    const juce::File in = writeWav("transparent-in.wav", vowelLine(notes, 30.0f));
    const juce::File preset = writeText("transparent.json", presetDocument({neutralVoice("\"clampFactor\": 0")}));
    const juce::File out = file("transparent-out.wav");
    ASSERT_EQ(render(in, out, "--preset " + quoted(preset) + " --strength 0"), 0);

    const auto stretches = steadyStretches(notes, 0.08);
    const std::vector<PitchFrame> inPitch = aubioPitch(in);
    const std::vector<PitchFrame> outPitch = aubioPitch(out);
    ASSERT_EQ(inPitch.size(), outPitch.size());
    int voiced = 0, following = 0;
    for (size_t i = 0; i < inPitch.size(); ++i)
    {
        if (inPitch[i].midi <= 0.0 || !inStretches(inPitch[i].seconds, stretches))
            continue;
        ++voiced;
        following += std::fabs(outPitch[i].midi - inPitch[i].midi) * 100.0 <= 5.0 ? 1 : 0;
    }
    ASSERT_GT(voiced, 200);
    EXPECT_GE((double)following / voiced, 0.95);
    RecordProperty("shareFollowing", std::to_string((double)following / voiced));

    // Level over the steady stretches: the pan law keeps the power of the
    // two channels together equal to the input's.
    const auto input = readWav(in);
    const auto output = readWav(out);
    ASSERT_EQ(output.size(), 2u);
    ASSERT_EQ(output[0].size(), input[0].size());
    double inPower = 0.0, outPower = 0.0;
    for (size_t t = 0; t < input[0].size(); ++t)
    {
        if (!inStretches((double)t / kRate, stretches))
            continue;
        inPower += (double)input[0][t] * input[0][t];
        outPower += (double)output[0][t] * output[0][t] + (double)output[1][t] * output[1][t];
    }
    EXPECT_NEAR(10.0 * std::log10(outPower / inPower), 0.0, 1.0);
    RecordProperty("levelChangeDb", std::to_string(10.0 * std::log10(outPower / inPower)));
}

// A note's start as the output sings it: the first of four aubio frames in
// a row (1024-sample window, 64-sample steps) within 25 cents of the target,
// counted from the time the note begins in the input. Negative when the
// output is there before it (a voiced consonant carrying the pitch).
double noteStartMs(const std::vector<PitchFrame>& frames, double begins, double ends, double target)
{
    int run = 0;
    for (size_t i = 0; i < frames.size(); ++i)
    {
        if (frames[i].seconds < begins - 0.05 || frames[i].seconds > ends)
            continue;
        run = frames[i].midi > 0.0 && std::fabs(frames[i].midi - target) * 100.0 <= 25.0 ? run + 1 : 0;
        if (run == 4)
            return (frames[i - 3].seconds - begins) * 1000.0;
    }
    return 1e9;
}

// Noise shaped like an "s" or "sh": white noise through a first difference
// (a rising spectrum), at about the level of the vowels around it.
std::vector<float> hiss(double seconds, unsigned seed)
{
    std::vector<float> out((size_t)(seconds * kRate));
    float previous = 0.0f;
    for (float& v : out)
    {
        seed = seed * 1664525u + 1013904223u;
        const float white = (float)(seed >> 8) / (float)(1u << 24) - 0.5f;
        v = 0.3f * (white - previous);
        previous = white;
    }
    return out;
}

TEST_F(SoundCheck, NotesStartOnTheirOwnPitchAfterABreathOrAConsonant)
{
    // Each case: the note before (held long enough to be established), what
    // comes between, and the new note, sung 20 cents sharp of C4 so that the
    // note before (D4, a step above) would win on its old evidence.
    const int kGap = (int)(0.06 * kRate);
    const struct
    {
        const char* name;
        std::vector<Note> before;   // the end of the last entry is where the gap starts
        int between;                // 0 silence, 1 hiss, 2 nothing (connected)
        std::vector<Note> after;    // the target note is the last entry's nearest note
        double latestStartMs;       // full mode, live mode
        double latestStartMsLive;
    } cases[] = {
        {"after a breath of 60 ms", {{62.0f, 0.6f}}, 0, {{60.2f, 0.6f}}, 20.0, 20.0},
        // The full mode's detector takes a hop longer to find the vowel
        // once the hiss has left its frame.
        {"after a consonant of 60 ms", {{62.0f, 0.6f}}, 1, {{60.2f, 0.6f}}, 35.0, 20.0},
        // Counted from the start of a glide of 80 ms up to the note, which
        // passes B on the way: B's evidence then holds as within any note.
        {"a glide into the note after a breath", {{64.0f, 0.6f}}, 0,
         {{57.0f, 0.02f}, {57.8f, 0.02f}, {58.6f, 0.02f}, {59.4f, 0.02f}, {60.2f, 0.6f}}, 130.0, 150.0},
        // Connected singing keeps the evidence that holds a note through a
        // step: the new note takes over once its evidence has overtaken.
        {"legato, no gap", {{62.0f, 0.6f}}, 2, {{60.2f, 0.6f}}, 110.0, 130.0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<float> input;
        double begins = 0.0;
        if (c.between == 2)
        {
            std::vector<Note> line = c.before;
            line.insert(line.end(), c.after.begin(), c.after.end());
            input = vowelLine(line);
            begins = c.before.back().seconds;
        }
        else
        {
            input = vowelLine(c.before);
            const std::vector<float> gap = c.between == 0 ? std::vector<float>((size_t)kGap, 0.0f) : hiss(0.06, 7u);
            input.insert(input.end(), gap.begin(), gap.end());
            begins = (double)input.size() / kRate;
            const std::vector<float> next = vowelLine(c.after);
            input.insert(input.end(), next.begin(), next.end());
        }
        const double ends = (double)input.size() / kRate;
        const double target = std::round(c.after.back().midi);
        const std::string name = std::string("start-") + std::to_string(&c - cases);
        const juce::File in = writeWav(name + "-in.wav", input);
        for (int live = 0; live < 2; ++live)
        {
            SCOPED_TRACE(live ? "live" : "full");
            const juce::File out = file(name + (live ? "-live" : "-full") + ".wav");
            const std::string preset = std::string(QUAVEL_RESOURCES) + "/builtin/hard_tune.json";
            ASSERT_EQ(render(in, out, "--preset '" + preset + "' --key C --scale major --strength 1" +
                                          (live ? " --live" : "")),
                      0);
            const double start = noteStartMs(aubioPitch(out, 1024, 64), begins, ends, target);
            EXPECT_LE(start, live ? c.latestStartMsLive : c.latestStartMs);
            std::printf("%s, %s: the output reaches the note %.0f ms after it begins\n", c.name, live ? "live" : "full",
                        start);
        }
    }
}

// The period of x over [from, to) seconds near `period` samples.
double periodNear(const std::vector<float>& x, double from, double to, double period)
{
    return testsupport::periodNear(x, (size_t)(from * kRate), (size_t)(to * kRate), period);
}

TEST_F(SoundCheck, AJitterySungLineLandsOnItsNotesInBothModes)
{
    // Festival's diphone singer (tests/soundcheck/fixtures): sixteen C-major
    // notes detuned by up to 38 cents, with the jitter, shimmer and diphone
    // joins of synthetic singing, consonants and breaths between the notes;
    // the lead in the full and the live mode, and a harmony voice live.
    // Each note's vowel as the synthesizer placed it: start, end, note.
    const struct
    {
        double from;
        double to;
        int note;
    } vowels[] = {
        {0.0800, 0.6200, 60}, {0.9467, 1.5467, 62}, {1.9533, 2.5333, 64}, {2.6133, 3.2533, 65},
        {3.5000, 4.2000, 67}, {4.2800, 4.9600, 64}, {5.2067, 5.8867, 62}, {5.9667, 6.5767, 60},
        {6.8233, 7.5833, 59}, {7.6633, 8.2433, 57}, {8.4900, 9.1300, 55}, {9.2900, 9.9200, 57},
        {10.0800, 10.7000, 59}, {10.9467, 11.6167, 60}, {11.6967, 12.3367, 62}, {12.6633, 13.2533, 60},
    };
    const juce::File in = file("sung-c-major.wav");
    const std::string resample = std::string(QUAVEL_SOX) + " '" + QUAVEL_FIXTURES + "/sung-c-major-16k.wav' -r " +
                                 std::to_string(kRate) + " -b 24 " + quoted(in) + " gain -3 >/dev/null 2>&1";
    ASSERT_EQ(std::system(resample.c_str()), 0);
    // The steady part of each vowel: its onset is the note-start table's.
    auto steady = [&](double t, size_t* which) {
        for (size_t k = 0; k < std::size(vowels); ++k)
            if (t >= vowels[k].from + 0.05 && t <= vowels[k].to - 0.03)
            {
                *which = k;
                return true;
            }
        return false;
    };
    // A harmony voice a diatonic third above, heard alone (the lead muted).
    const juce::File third = writeText(
        "sung-third.json",
        presetDocument({neutralVoice("\"voiceAdjustmentDb\": -120, \"skipNoise\": 1"),
                        neutralVoice("\"harmony\": [2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2]")}));
    const std::string hardTune = "'" + std::string(QUAVEL_RESOURCES) + "/builtin/hard_tune.json'";
    const struct
    {
        const char* name;
        std::string options;
        bool harmony;
    } modes[] = {
        {"full", "--preset " + hardTune, false},
        {"live", "--preset " + hardTune + " --live", false},
        {"live-third", "--preset " + quoted(third) + " --live", true},
    };
    // The diatonic third above each C-major pitch class.
    const int thirdAbove[12] = {4, 0, 3, 0, 3, 4, 0, 4, 0, 3, 0, 3};
    for (const auto& mode : modes)
    {
        SCOPED_TRACE(mode.name);
        const juce::File out = file(std::string("sung-c-major-") + mode.name + ".wav");
        ASSERT_EQ(render(in, out, mode.options + " --key C --scale major --strength 1"), 0);
        int voiced = 0, onNote = 0;
        for (const PitchFrame& p : aubioPitch(out))
        {
            size_t k = 0;
            if (p.midi <= 0.0 || !steady(p.seconds, &k))
                continue;
            ++voiced;
            onNote += std::fabs(p.midi - std::round(p.midi)) * 100.0 <= 10.0 ? 1 : 0;
        }
        ASSERT_GT(voiced, 1000);
        const double share = (double)onNote / voiced;
        EXPECT_GE(share, 0.9);
        const auto channels = readWav(out);
        ASSERT_EQ(channels.size(), 2u);
        double worst = 0.0;
        for (const auto& v : vowels)
        {
            const int note = v.note + (mode.harmony ? thirdAbove[v.note % 12] : 0);
            const double period = kRate / (440.0 * std::pow(2.0, (note - 69) / 12.0));
            const double cents = 1200.0 * std::log2(period / periodNear(channels[0], v.from + 0.05, v.to - 0.03, period));
            EXPECT_LE(std::fabs(cents), 3.0) << "note " << note << " at " << v.from << " s";
            worst = std::max(worst, std::fabs(cents));
        }
        std::printf("%s: %.3f of voiced frames within 10 cents of a C-major note; every note within %.1f cents\n",
                    mode.name, share, worst);
    }
}

std::vector<juce::File> shippedPresets()
{
    std::vector<juce::File> files;
    for (const char* folder : {"/builtin", "/presets"})
        for (const auto& entry : juce::RangedDirectoryIterator(juce::File(QUAVEL_RESOURCES + std::string(folder)),
                                                                false, "*.json"))
            files.push_back(entry.getFile());
    std::sort(files.begin(), files.end());
    return files;
}

double rmsDb(const std::vector<std::vector<float>>& channels, size_t from = 0)
{
    double power = 0.0;
    size_t count = 0;
    for (const auto& c : channels)
        for (size_t i = from; i < c.size(); ++i, ++count)
            power += (double)c[i] * c[i];
    return 10.0 * std::log10(power / (double)std::max<size_t>(count, 1) + 1e-30);
}

// Runs samples through a fresh engine host with the preset, in blocks of
// 512, with mastering bypassed as prepare leaves it; returns both channels.
// beforeBlock, when given, runs before every block with the engine host and
// the block's first sample.
std::vector<std::vector<float>> renderInProcess(const juce::File& preset, const std::vector<float>& input,
                                                const juce::File& log,
                                                const std::function<void(EngineHost&, size_t)>& beforeBlock = {})
{
    EngineHost host(log);
    host.init(kRate, 512);
    host.setActive(true);
    EXPECT_TRUE(host.isReady());
    host.setMasteringOn(false);
    EXPECT_EQ(host.loadPresetFile(preset.getFullPathName().toStdString()), EngineHost::kLoadOk);
    std::vector<float> mono(512), left(512), right(512);
    std::vector<std::vector<float>> out(2);
    for (size_t start = 0; start < input.size(); start += 512)
    {
        for (size_t i = 0; i < 512; ++i)
            mono[i] = start + i < input.size() ? input[start + i] : 0.0f;
        if (beforeBlock)
            beforeBlock(host, start);
        host.syncTransport(0.0f, 120.0f);
        host.process(mono.data(), left.data(), right.data(), 512);
        out[0].insert(out[0].end(), left.begin(), left.end());
        out[1].insert(out[1].end(), right.begin(), right.end());
    }
    return out;
}

TEST_F(SoundCheck, EveryShippedPresetRendersTheDemoVoice)
{
    const juce::File demo(QUAVEL_RESOURCES + std::string("/audio/demo-voice.wav"));
    const auto files = shippedPresets();
    ASSERT_GE(files.size(), 6u + 37u);
    const auto demoSamples = readWav(demo);
    ASSERT_FALSE(demoSamples.empty());
    const double inputDb = rmsDb({demoSamples[0]});
    for (const juce::File& preset : files)
    {
        const std::string name = preset.getFileName().toStdString();
        SCOPED_TRACE(name);
        // The file a user gets: as loud as the voice within 20 dB (both
        // channels together against the mono input).
        const juce::File out = file("demo-" + preset.getFileNameWithoutExtension().toStdString() + ".wav");
        ASSERT_EQ(render(demo, out, "--preset " + quoted(preset)), 0);
        const auto channels = readWav(out);
        out.deleteFile();  // 43 renders would otherwise pile up in the build tree
        ASSERT_EQ(channels.size(), 2u);
        const double outputDb = rmsDb(channels) + 10.0 * std::log10(2.0);
        EXPECT_NEAR(outputDb, inputDb, 20.0) << "near-silent or far too loud";

        // The same through the engine host in process, where samples above
        // full scale and non-finite ones show before the file clamps them.
        std::vector<float> input = demoSamples[0];
        input.resize(input.size() + 4096, 0.0f);
        const auto inProcess = renderInProcess(preset, input, folder.getChildFile("soundcheck-log.txt"));
        bool finite = true;
        float peak = 0.0f;
        for (const auto& c : inProcess)
            for (float v : c)
            {
                finite = finite && std::isfinite(v);
                peak = std::max(peak, std::fabs(v));
            }
        EXPECT_TRUE(finite) << "non-finite output";
        EXPECT_LE(peak, 1.0f) << "clips above 0 dBFS";
        RecordProperty(name, "rms " + std::to_string(outputDb - inputDb) + " dB from the input, peak " +
                                 std::to_string(peak));
    }
}

TEST_F(SoundCheck, DigitalSilenceStaysSilentThroughEveryPreset)
{
    // Two seconds of zeros: once the first frame has passed every sample
    // stays below -120 dBFS (no per-hop click, no hum).
    const std::vector<float> silence(2 * kRate, 0.0f);
    const float limit = std::pow(10.0f, -120.0f / 20.0f);
    for (const juce::File& preset : shippedPresets())
    {
        SCOPED_TRACE(preset.getFileName().toStdString());
        const auto out = renderInProcess(preset, silence, folder.getChildFile("soundcheck-log.txt"));
        float peak = 0.0f;
        for (const auto& c : out)
            for (size_t i = 1024; i < c.size(); ++i)
                peak = std::max(peak, std::fabs(c[i]));
        EXPECT_LT(peak, limit) << "peak " << 20.0 * std::log10(peak) << " dBFS";
    }
}

TEST_F(SoundCheck, GrainJoinsMakeNoClicks)
{
    // A sustained vowel with a little vibrato, 30 cents off its note: the
    // grains and their joins must not step the waveform more than the voice
    // itself does (a multiple of its largest sample-to-sample jump, relative
    // to the level), once the note's onset has passed.
    const std::vector<Note> notes = {{57.3f, 3.0f}};
    const std::vector<float> voice = vowelLine(notes, 20.0f);
    const juce::File in = writeWav("sustained-in.wav", voice);
    const auto input = readWav(in);
    float inputJump = 0.0f;
    for (size_t i = 1; i < input[0].size(); ++i)
        inputJump = std::max(inputJump, std::fabs(input[0][i] - input[0][i - 1]));
    const struct
    {
        const char* preset;
        const char* options;
        const char* name;
        float largestRatio;
        bool atInputLevel;  // jumps compared at the input's level
    } cases[] = {
        // PSOLA in the full mode.
        {"natural_tune", "", "natural", 4.0f, false},
        // The live path's grains, laid at the target period; the preset's
        // gains change the level, not the shape.
        {"hard_tune", "--live", "live", 2.0f, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const juce::File out = file(std::string("sustained-") + c.name + ".wav");
        const std::string preset = std::string(QUAVEL_RESOURCES) + "/builtin/" + c.preset + ".json";
        ASSERT_EQ(render(in, out, "--preset '" + preset + "' --key C --scale major --strength 1 " + c.options), 0);
        const auto channels = readWav(out);
        ASSERT_EQ(channels.size(), 2u);
        // Leave out the onset (the settling of the first hops) and the fade
        // at the end.
        const size_t from = (size_t)(0.25 * kRate), to = (size_t)(2.9 * kRate);
        float outputJump = 0.0f;
        size_t at = 0;
        for (const auto& ch : channels)
            for (size_t i = from; i < to && i < ch.size(); ++i)
                if (std::fabs(ch[i] - ch[i - 1]) > outputJump)
                {
                    outputJump = std::fabs(ch[i] - ch[i - 1]);
                    at = i;
                }
        const double gain =
            c.atInputLevel ? std::pow(10.0, (rmsDb(channels, from) - rmsDb({input[0]}, from)) / 20.0) : 1.0;
        EXPECT_GT(rmsDb(channels, from), -40.0) << "the voice is heard";
        const double ratio = outputJump / gain / inputJump;
        EXPECT_LE(ratio, c.largestRatio) << "largest jump at " << (double)at / kRate << " s";
        RecordProperty(std::string(c.name) + "LargestJumpShareOfInputs", std::to_string(ratio));
        std::printf("%s: largest output jump %.4f (level-matched when marked), input's %.4f (ratio %.2f)\n", c.name,
                    outputJump / gain, inputJump, ratio);
    }
}
} // namespace

// A span of input time with the MIDI notes held over it.
struct HeldSpan
{
    double from;
    double to;
    std::vector<int32_t> notes;
    std::vector<int32_t> velocities;  // empty: 100 each
};

// Sets the engine's held notes at every block to those of the span the
// block starts in (none outside every span), in the given mode. The test
// thread is the audio thread here, so it may call the engine directly.
std::function<void(EngineHost&, size_t)> holding(int mode, const std::vector<HeldSpan>& spans)
{
    return [mode, spans](EngineHost& host, size_t start) {
        engineSetMidiMode(host.engine(), mode);
        const double t = (double)start / kRate;
        for (const HeldSpan& span : spans)
            if (t >= span.from && t < span.to)
            {
                engineSetHeldNotes(host.engine(), span.notes.data(),
                                   span.velocities.empty() ? nullptr : span.velocities.data(),
                                   (int)span.notes.size());
                return;
            }
        engineSetHeldNotes(host.engine(), nullptr, nullptr, 0);
    };
}

// The channel with the output's latency (one frame) taken off its front.
std::vector<float> aligned(const std::vector<float>& channel, int latency)
{
    return std::vector<float>(channel.begin() + std::min<size_t>((size_t)latency, channel.size()), channel.end());
}

int engineLatencyAt44k()
{
    EngineConfig config;
    EXPECT_EQ(buildEngineConfig(&config, kRate, 512), 0);
    return config.frameSize;
}

// Power (dB) of a Hann-windowed stretch of x at one frequency.
double powerAtDb(const std::vector<float>& x, double from, double to, double hz)
{
    const size_t a = (size_t)(from * kRate), b = std::min(x.size(), (size_t)(to * kRate));
    double re = 0.0, im = 0.0;
    for (size_t i = a; i < b; ++i)
    {
        const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * (double)(i - a) / (double)(b - a));
        const double phase = 2.0 * M_PI * hz * (double)i / kRate;
        re += w * x[i] * std::cos(phase);
        im -= w * x[i] * std::sin(phase);
    }
    return 10.0 * std::log10((re * re + im * im) / ((double)(b - a) * (b - a)) + 1e-30);
}

double midiHz(double midi)
{
    return 440.0 * std::pow(2.0, (midi - 69.0) / 12.0);
}

TEST_F(SoundCheck, TargetNotesLandASungLineOnTheHeldMelody)
{
    // Each sung note lies 1 to 3 semitones from the note held under it, where
    // the C-major scale would pick another note; the last one holds a chord.
    const struct
    {
        float sung;
        std::vector<int32_t> held;
        float expected;
    } line[] = {
        {62.0f, {60}, 60.0f},           // D sung on a held C
        {66.0f, {69}, 69.0f},           // F# sung, A held: 3 above
        {71.0f, {70}, 70.0f},           // B sung, Bb held (not in the scale)
        {65.0f, {55}, 67.0f},           // a G held an octave down still counts
        {62.6f, {60, 64, 67}, 64.0f},   // a chord: the nearest of its notes
    };
    std::vector<Note> notes;
    std::vector<HeldSpan> spans;
    double t = 0.0;
    for (const auto& n : line)
    {
        notes.push_back({n.sung, 0.7f});
        spans.push_back({t, t + 0.7, n.held, {}});
        t += 0.7;
    }
    const std::vector<float> input = vowelLine(notes);
    const juce::File preset(std::string(QUAVEL_RESOURCES) + "/builtin/hard_tune.json");
    const juce::File log = folder.getChildFile("soundcheck-log.txt");
    // The default strength (0.9): a held note semitones away is reached,
    // strength acting only on the last half semitone.
    const auto held = holding(kMidiModeTarget, spans);
    const auto out = renderInProcess(preset, input, log, held);
    const juce::File rendered = writeWav("target-notes.wav", aligned(out[0], engineLatencyAt44k()));

    const auto stretches = steadyStretches(notes, 0.15);
    std::vector<int> voiced(std::size(line), 0), onHeld(std::size(line), 0);
    for (const PitchFrame& p : aubioPitch(rendered))
    {
        if (p.midi <= 0.0 || !inStretches(p.seconds, stretches))
            continue;
        const size_t k = std::min(std::size(line) - 1, (size_t)(p.seconds / 0.7));
        ++voiced[k];
        onHeld[k] += std::fabs(p.midi - line[k].expected) * 100.0 <= 10.0 ? 1 : 0;
    }
    for (size_t k = 0; k < std::size(line); ++k)
    {
        SCOPED_TRACE("sung " + std::to_string(line[k].sung));
        ASSERT_GT(voiced[k], 50);
        EXPECT_GE((double)onHeld[k] / voiced[k], 0.9);
    }

    // With nothing held, target mode corrects to the key and scale exactly
    // as mode off does.
    const auto off = renderInProcess(preset, input, log, holding(kMidiModeOff, {}));
    const auto empty = renderInProcess(preset, input, log, holding(kMidiModeTarget, {}));
    EXPECT_TRUE(off == empty);
}

// Three harmony voices (the lead muted) under a sung G4 with the A minor
// triad held, then released.
class HeldHarmonySoundCheck : public SoundCheck
{
protected:
    std::vector<float> renderHeld(const std::vector<HeldSpan>& spans, const std::string& name)
    {
        const std::string lead = neutralVoice("\"voiceAdjustmentDb\": -120, \"skipNoise\": 1");
        const juce::File preset = writeText(name + ".json",
                                            presetDocument({lead, neutralVoice(""), neutralVoice(""), neutralVoice("")}));
        const std::vector<float> input = vowelLine({{67.0f, 2.0f}});
        const auto out = renderInProcess(preset, input, folder.getChildFile("soundcheck-log.txt"),
                                         holding(kMidiModeHarmony, spans));
        return aligned(out[0], engineLatencyAt44k());
    }
};

TEST_F(HeldHarmonySoundCheck, ATriadHeldUnderASungNoteSoundsAndFadesOnRelease)
{
    const std::vector<float> y = renderHeld({{0.0, 1.2, {57, 60, 64}, {}}}, "held-triad");
    const double lo = 0.4, hi = 1.1;
    double weakest = 0.0;
    for (double note : {57.0, 60.0, 64.0})
        for (int k = 1; k <= 2; ++k)
        {
            SCOPED_TRACE("note " + std::to_string(note) + " partial " + std::to_string(k));
            const double f = k * midiHz(note);
            const double peak = powerAtDb(y, lo, hi, f);
            // A quarter tone either side lies between the families' partials.
            EXPECT_GT(peak - powerAtDb(y, lo, hi, f * std::pow(2.0, 1.0 / 24.0)), 20.0);
            EXPECT_GT(peak - powerAtDb(y, lo, hi, f / std::pow(2.0, 1.0 / 24.0)), 20.0);
            if (k == 1)
                weakest = weakest == 0.0 ? peak : std::min(weakest, peak);
        }
    EXPECT_GT(weakest - powerAtDb(y, lo, hi, midiHz(67.0)), 20.0) << "the sung G4 is not heard";

    // Released at 1.2 s: no step larger than the steady part's, then silence.
    auto largestStep = [&](double from, double to) {
        float largest = 0.0f;
        for (size_t i = (size_t)(from * kRate) + 1; i < (size_t)(to * kRate); ++i)
            largest = std::max(largest, std::fabs(y[i] - y[i - 1]));
        return largest;
    };
    auto levelDb = [&](double from, double to) {
        return rmsDb({std::vector<float>(y.begin() + (long)(from * kRate), y.begin() + (long)(to * kRate))});
    };
    EXPECT_LE(largestStep(1.15, 1.4), largestStep(lo, hi));
    EXPECT_LT(levelDb(1.4, 1.9) - levelDb(lo, hi), -60.0);
}

TEST_F(HeldHarmonySoundCheck, VelocitySetsTheVoiceLevelWithinTwelveDecibels)
{
    const struct
    {
        int32_t velocity;
        double belowFullDb;
    } cases[] = {{127, 0.0}, {64, 6.0 - 6.0 / 126.0}, {1, 12.0}};
    double full = 0.0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE("velocity " + std::to_string(c.velocity));
        const std::vector<float> y =
            renderHeld({{0.0, 2.0, {60}, {c.velocity}}}, "held-velocity-" + std::to_string(c.velocity));
        const double level = rmsDb({std::vector<float>(y.begin() + kRate / 2, y.begin() + kRate * 3 / 2)});
        if (c.velocity == 127)
            full = level;
        EXPECT_NEAR(full - level, c.belowFullDb, 0.5);
    }
}
