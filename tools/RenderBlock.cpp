/*
 * Runs one host block: it gathers the MIDI events and automation changes that fall inside the
 * block, points a BlockRunner block at those lists and the caller's buffers, and returns the
 * sung-note count the runner reported into input.sung.
 */
#include "tools/RenderBlock.h"

#include "plugin/EngineHost.h"
#include "tools/RenderAutomation.h"
#include "tools/RenderMidi.h"

int renderBlock(EngineHost& host, BlockRunner& runner, RenderBlockInput& input, RenderAutomation* automation,
                RenderMidiIn* midi, juce::int64 position, const float* mono, float* left, float* right, int n)
{
    host.syncTransport(0.0f, 120.0f);
    // These lists are reused from the previous block, so they are emptied before this block's
    // events and changes are gathered.
    input.events.clear();
    input.changes.clear();
    if (midi != nullptr)
        midi->eventsIn(position, n, input.events);
    if (automation != nullptr)
        automation->changesIn(position, n, input.changes);
    BlockRunner::Block block;
    block.inLeft = mono;
    block.outLeft = left;
    block.outRight = right;
    block.n = n;
    block.events = input.events.data();
    block.eventCount = static_cast<int>(input.events.size());
    block.changes = input.changes.data();
    block.changeCount = static_cast<int>(input.changes.size());
    block.latency = host.getLatency();
    return runner.run(host, block, input.sung.data()).sungCount;
}
