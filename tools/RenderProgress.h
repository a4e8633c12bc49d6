// quavel-render's progress line: how far a long render has got and how fast
// it runs, redrawn in place on a terminal.
#pragma once

#include <chrono>
#include <cstdio>
#include <optional>

#include <juce_core/juce_core.h>

// How long a render runs before it shows its progress, and how often the
// line is redrawn. QUAVEL_PROGRESS_AFTER (seconds) changes the wait.
constexpr double kProgressAfterSeconds = 2.0;
constexpr double kProgressEverySeconds = 0.25;

// A line on the terminal that tells how far a long render has got and how
// fast it runs: the share done when the length is known, else the audio
// done so far. Silent unless enabled (the caller enables it only when its
// messages go to a terminal).
class Progress
{
public:
    Progress(bool enabled, std::optional<juce::int64> totalFrames, int sampleRate, FILE* out = stderr);
    void update(juce::int64 frames);
    // Clears the line so the next message starts clean.
    void finish();

private:
    using Clock = std::chrono::steady_clock;
    static double secondsSince(Clock::time_point t);

    bool enabled_;
    std::optional<juce::int64> total_;
    int rate_;
    FILE* out_;
    double after_ = kProgressAfterSeconds;
    Clock::time_point start_ = Clock::now();
    Clock::time_point lastShown_ = start_;
    bool shown_ = false;
};
