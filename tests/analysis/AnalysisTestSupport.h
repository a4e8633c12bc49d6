// Shared fixtures of the analysis tests: engine configurations, an analysis
// rig (tracker, detector, stage) and generated signals.
#pragma once

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/EngineConfig.h"
#include "engine/core/AnalysisStage.h"
#include "engine/core/DiagnosticQueue.h"
#include "engine/core/HopAnalysis.h"
#include "engine/core/PhaseTracker.h"
#include "engine/core/PitchDetector.h"
#include "tests/support/TestConfig.h"

// Tracker, detector, stage and the stage's report queue for one
// configuration.
struct AnalysisRig
{
    EngineConfig config;
    PhaseTracker* tracker = nullptr;
    PitchDetector* detector = nullptr;
    AnalysisStage* stage = nullptr;
    DiagnosticQueue* diagnostics = nullptr;

    explicit AnalysisRig(int rate) : config(makeConfig(rate))
    {
        tracker = phaseTrackerCreate(&config);
        detector = pitchDetectorCreate(&config);
        stage = analysisCreate(&config, tracker, detector);
        diagnostics = diagnosticQueueCreate(32, config.frameSize);
        if (stage != nullptr)
            analysisSetDiagnostics(stage, diagnostics);
    }
    ~AnalysisRig()
    {
        analysisDestroy(stage);
        diagnosticQueueDestroy(diagnostics);
        pitchDetectorDestroy(detector);
        phaseTrackerDestroy(tracker);
    }
    AnalysisRig(const AnalysisRig&) = delete;
    AnalysisRig& operator=(const AnalysisRig&) = delete;

    // Runs the hop whose buffers end at sample `end` of signal (which must
    // hold at least pitchWindowSize samples before it).
    const HopAnalysis* runAt(const std::vector<float>& signal, size_t end)
    {
        const float* window = signal.data() + end - (size_t)config.pitchWindowSize;
        const float* frame = signal.data() + end - (size_t)config.frameSize;
        return analysisRun(stage, window, frame);
    }

    // The text of the reports waiting in the queue, which empties it.
    std::string drainReports()
    {
        std::string text;
        diagnosticQueueDrain(
            diagnostics,
            [](void* context, const char* line, size_t length) { static_cast<std::string*>(context)->append(line, length); },
            &text);
        return text;
    }

    // Runs every whole hop of signal in order; calls visit(hopIndex, hop).
    void runAll(const std::vector<float>& signal, const std::function<void(int, const HopAnalysis&)>& visit)
    {
        int index = 0;
        for (size_t end = (size_t)config.pitchWindowSize; end <= signal.size(); end += (size_t)config.hopSize)
            visit(index++, *runAt(signal, end));
    }
};

inline std::vector<float> sineWave(double hz, double amplitude, size_t count, int rate)
{
    std::vector<float> s(count);
    for (size_t i = 0; i < count; ++i)
        s[i] = (float)(amplitude * std::sin(2.0 * M_PI * hz * (double)i / rate));
    return s;
}

inline double centsBetween(double a, double b)
{
    return 1200.0 * std::log2(a / b);
}

// Amplitude of harmonic h of vowelTone at fundamental f0.
inline double vowelHarmonicAmplitude(int h, double f0, double amplitude)
{
    const double f = h * f0;
    const double formant = 1.0 + 2.0 * std::exp(-std::pow((f - 700.0) / 200.0, 2)) +
                           1.0 * std::exp(-std::pow((f - 1200.0) / 250.0, 2));
    return amplitude * formant / h / 3.0;
}

// Harmonic voice-like tone: harmonic h at amplitude amp / h, shaped by two
// formant-like resonances, with the phase integrated from an f0 curve.
inline std::vector<float> vowelTone(const std::function<double(double)>& f0At, double amplitude, size_t count,
                                    int rate)
{
    std::vector<float> s(count);
    double phase = 0.0;
    for (size_t i = 0; i < count; ++i)
    {
        const double f0 = f0At((double)i / rate);
        phase += f0 / rate;
        double v = 0.0;
        for (int h = 1; h * f0 < 0.45 * rate && h <= 40; ++h)
            v += vowelHarmonicAmplitude(h, f0, amplitude) * std::sin(2.0 * M_PI * h * phase);
        s[i] = (float)v;
    }
    return s;
}
