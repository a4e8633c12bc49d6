// Shared fixtures of the synthesis tests: a 44.1 kHz configuration, hand-made
// analysis records, and the inverse transform the synthesis uses.
#pragma once

#include <cmath>
#include <cstring>
#include <vector>

#include "audiokit/dsp/AkRealFft.h"
#include "engine/EngineConfig.h"
#include "engine/EngineSettings.h"
#include "engine/SettingsDefaults.h"
#include "engine/core/HopAnalysis.h"
#include "engine/synthesis/AdditiveSynth.h"
#include "tests/support/TestConfig.h"

// A HopAnalysis with its own arrays, filled with a flat envelope and silence.
struct TestHop
{
    HopAnalysis hop;
    std::vector<float> envelope, vocalTract, glottal, frame, magnitude, phase, tonality;

    explicit TestHop(const EngineConfig& c, float envelopeDb = -20.0f)
        : envelope(c.frameSize, envelopeDb), vocalTract(c.frameSize, -120.0f), glottal(c.frameSize, -120.0f),
          frame(c.frameSize, 0.0f), magnitude(c.fftSize, -120.0f), phase(c.fftSize, 0.0f), tonality(c.frameSize, 0.0f)
    {
        std::memset(&hop, 0, sizeof(hop));
        hop.envelopeDb = envelope.data();
        hop.vocalTractDb = vocalTract.data();
        hop.glottalDb = glottal.data();
        hop.frame = frame.data();
        hop.magnitudeDb = magnitude.data();
        hop.phase = phase.data();
        hop.tonality = tonality.data();
        hop.levelDb = -120.0f;
        hop.harmonicCutoffHz = 20000.0f;
    }
};

// Four zeroed spectrum arrays of bins each.
struct TestSpectrum
{
    std::vector<float> lr, li, rr, ri;
    StereoSpectrum view;
    explicit TestSpectrum(int bins) : lr(bins, 0.0f), li(bins, 0.0f), rr(bins, 0.0f), ri(bins, 0.0f)
    {
        view = {lr.data(), li.data(), rr.data(), ri.data()};
    }
    void clear()
    {
        std::fill(lr.begin(), lr.end(), 0.0f);
        std::fill(li.begin(), li.end(), 0.0f);
        std::fill(rr.begin(), rr.end(), 0.0f);
        std::fill(ri.begin(), ri.end(), 0.0f);
    }
};

// The synthesis' inverse: the unscaled inverse real transform times 0.5 / M.
inline std::vector<float> inverseFrame(const std::vector<float>& re, const std::vector<float>& im)
{
    const int size = (int)re.size() * 2;
    AkRealFft* fft = akRealFftCreate(size);
    std::vector<float> out(size);
    akRealFftInverse(fft, re.data(), im.data(), out.data());
    akRealFftDestroy(fft);
    for (float& v : out)
        v *= 0.5f / (float)size;
    return out;
}

inline VoiceSettings resetVoice()
{
    VoiceSettings v;
    std::memset(&v, 0, sizeof(v));
    settingsResetVoice(&v);
    v.numHarmRatios = kHarmRatioCount;
    return v;
}

inline float periodicHann(int i, int n)
{
    return 0.5f - 0.5f * std::cos(2.0f * (float)M_PI * (float)i / (float)n);
}
