/*
 * Draws a throttled progress line for a render. Nothing appears until a delay has passed; after
 * that the line is redrawn at most once per interval, each time overwriting the last with a
 * carriage return. Callers report frames done through update and call finish before printing
 * anything else.
 */
#include "tools/RenderProgress.h"

#include <algorithm>
#include <cstdlib>

Progress::Progress(bool enabled, std::optional<juce::int64> totalFrames, int sampleRate, FILE* out)
    : enabled_(enabled), total_(totalFrames), rate_(sampleRate), out_(out)
{
    // An environment variable overrides the delay; a negative value is clamped to 0, and text atof
    // cannot read gives 0, which shows the line at once.
    if (const char* after = std::getenv("QUAVEL_PROGRESS_AFTER"))
        after_ = std::max(0.0, std::atof(after));
}

double Progress::secondsSince(Clock::time_point t)
{
    return std::chrono::duration<double>(Clock::now() - t).count();
}

void Progress::update(juce::int64 frames)
{
    if (!enabled_)
        return;
    const double elapsed = secondsSince(start_);
    if (elapsed < after_ || (shown_ && secondsSince(lastShown_) < kProgressEverySeconds))
        return;
    lastShown_ = Clock::now();
    shown_ = true;
    const double audio = static_cast<double>(frames) / rate_;
    char text[96];
    // Example: 30 s of a 60 s render done in 3 s shows " 50% (30 of 60 s), 10x real time"; the
    // 1e-9 floor on elapsed keeps the speed finite.
    if (total_ && *total_ > 0)
        std::snprintf(text, sizeof text, "%3d%% (%.0f of %.0f s), %.0fx real time",
                      static_cast<int>(100.0 * static_cast<double>(frames) / static_cast<double>(*total_)), audio,
                      static_cast<double>(*total_) / rate_, audio / std::max(elapsed, 1e-9));
    else
        std::snprintf(text, sizeof text, "%.0f s rendered, %.0fx real time", audio, audio / std::max(elapsed, 1e-9));
    std::fprintf(out_, "\rquavel-render: %-60s", text);
}

void Progress::finish()
{
    // The 76 spaces cover the 15-character prefix plus the text padded to 60 columns.
    if (shown_)
        std::fprintf(out_, "\r%76s\r", "");
    shown_ = false;
}
