// One block of a render through the block runner the plug-in uses: the
// streaming loop's and the tests' way to run the engine host as a DAW does.
#pragma once

#include <array>
#include <vector>

#include <juce_core/juce_core.h>

#include "plugin/BlockRunner.h"

class EngineHost;
class RenderAutomation;
class RenderMidiIn;

// The lists one block fills, kept between blocks so a render allocates them once.
struct RenderBlockInput
{
    std::vector<BlockEvent> events;
    std::vector<BlockChange> changes;
    std::array<SungNoteOut, BlockRunner::kMaxSungEvents> sung {};
};

// One host block of n samples starting at sample position of the input, as
// a DAW calls the plug-in: a plain offline render keeps the transport
// standing at 0. With --midi-in and --automation, the block is cut at the
// MIDI events and parameter points inside it, which take effect at their
// samples. Returns how many sung-note events it left in input.sung.
int renderBlock(EngineHost& host, BlockRunner& runner, RenderBlockInput& input, RenderAutomation* automation,
                RenderMidiIn* midi, juce::int64 position, const float* mono, float* left, float* right, int n);
