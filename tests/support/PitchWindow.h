// Reading a sung or rendered file back and taking the pitch frames of a
// stretch of it, for tests that measure where corrected notes land.
#pragma once

#include <memory>
#include <vector>

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include "tools/PitchPlot.h"

// The first channel of an audio file; empty when it is not audio.
inline std::vector<float> readFirstChannel(const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(file));
    if (reader == nullptr)
        return {};
    const int length = static_cast<int>(reader->lengthInSamples);
    juce::AudioBuffer<float> samples(1, length);
    reader->read(&samples, 0, length, 0, true, false);
    return { samples.getReadPointer(0), samples.getReadPointer(0) + length };
}

// The frames of track whose time lies in [from, to) seconds.
inline std::vector<PitchPoint> framesBetween(const std::vector<PitchPoint>& track, double from, double to)
{
    std::vector<PitchPoint> out;
    for (const PitchPoint& point : track)
        if (point.seconds >= from && point.seconds < to)
            out.push_back(point);
    return out;
}

// A render of the demo voice (A3, C4, E4, D4, C4: no note of F# major) with
// the key changed from C to F# major at change seconds: its corrected notes
// sit on C major notes before the change and on F# major notes from shortly
// after it to end seconds.
inline void expectNotesMoveFromCToFSharpMajor(const std::vector<PitchPoint>& track, double change, double end)
{
    constexpr int kC = 0;
    constexpr int kFSharp = 6;
    constexpr int kMajor = 0;
    const auto before = framesBetween(track, 0.3, change);
    const auto after = framesBetween(track, change + 0.15, end);
    ASSERT_GT(inTuneShare(before, kC, kMajor).voicedFrames, 20);
    ASSERT_GT(inTuneShare(after, kFSharp, kMajor).voicedFrames, 20);
    EXPECT_GT(inTuneShare(before, kC, kMajor).percent(), 80.0);
    EXPECT_LT(inTuneShare(before, kFSharp, kMajor).percent(), 10.0);
    EXPECT_GT(inTuneShare(after, kFSharp, kMajor).percent(), 80.0);
}
