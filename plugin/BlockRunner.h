// One host block through the engine host, as the processor, quavel-render and
// its --automation all run it. The block is cut where a MIDI event or a
// parameter change lies (and into slices the scratch holds): the held notes
// change at their event's sample, a parameter value reaches the engine at the
// start of the slice it lies in, the bypass crossfades to the dry input
// delayed by the reported latency, and the lead's sung notes come out as note
// events, with the note-off of a note the host interrupted.
//
// Threads: run is the audio thread's (no lock, no allocation); prepare is
// not; releaseNotes may be called from any thread.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "plugin/BypassPath.h"
#include "plugin/HeldNoteList.h"
#include "plugin/ParameterBridge.h"

class EngineHost;

// A MIDI message of the block's input, at its sample.
struct BlockEvent
{
    int sample;
    std::uint8_t data[3];
    int size;
};

// A note event of the sung-note output. time counts output samples from the
// block's first (a note-on is known only once the note has held, so its time
// may be negative); velocity 0 is a note-off.
struct SungNoteOut
{
    int time;
    int note;
    int velocity;
};

class BlockRunner
{
public:
    static constexpr int kScratchSize = 4096;
    // Sung-note events one block can give: the engine's queue, and the
    // note-offs of interrupted notes.
    static constexpr int kMaxSungEvents = kSungNoteQueueLength + 2;

    BlockRunner();

    // Sizes the bypass for the reported latency (and up to largestLatency,
    // to which the latency may later move) at sampleRate, starting
    // un-bypassed. Not on the audio thread.
    void prepare(double sampleRate, int latency, int largestLatency);

    // Any thread: the next block releases every held note and ends the sung
    // note (a reset, a release, a new prepare, a transport stop or jump).
    void releaseNotes() noexcept { releaseWanted_.store(true, std::memory_order_release); }

    struct Block
    {
        // inRight null or equal to inLeft: a mono input. The outputs may be
        // the inputs' buffers.
        const float* inLeft = nullptr;
        const float* inRight = nullptr;
        float* outLeft = nullptr;
        float* outRight = nullptr;
        int n = 0;
        // Sorted by sample; samples past the block's end count for its end.
        const BlockEvent* events = nullptr;
        int eventCount = 0;
        const BlockChange* changes = nullptr;
        int changeCount = 0;
        // The latency the host was told: the bypass's delay follows it.
        int latency = 0;
        // The transport started: the sung note ends and sounds again once
        // it has held.
        bool restartSung = false;
    };

    struct Result
    {
        // Events written to the sung-note output, at most kMaxSungEvents.
        int sungCount = 0;
        // Low Latency reached the engine in this block: the reported latency
        // is to be brought up to date off the audio thread.
        bool lowLatencyChanged = false;
    };

    // Runs one block; the sung-note events go to sung (room for
    // kMaxSungEvents). Samples of a block with no samples are none, but its
    // events and changes still take effect.
    Result run(EngineHost& host, const Block& block, SungNoteOut* sung) noexcept;

    // A block the engine does not run (a rate outside its range): ends the
    // sung note; returns the events written to sung.
    int stopSinging(EngineHost& host, SungNoteOut* sung) noexcept;

    bool bypassed() const noexcept { return bypassed_; }
    // The notes held on the input now.
    const HeldNoteList& heldNotes() const noexcept { return held_; }

private:
    // Folds a change into the ones waiting for the engine (the last value of
    // a parameter wins).
    void stage(const BlockChange& change) noexcept;
    void endSungNote(int time, SungNoteOut* sung, int& count) noexcept;

    BypassPath bypass_;
    HeldNoteList held_;
    std::vector<float> mono_;
    std::vector<float> spare_;
    // Parameter changes not yet applied (a block that found the engine held
    // keeps them for the next).
    std::array<HostCommand, kHostParameterCount> waiting_ {};
    std::array<bool, kHostParameterCount> isWaiting_ {};
    bool bypassed_ = false;
    // The sung note sent on and not yet off (-1: none).
    int sungNote_ = -1;
    std::atomic<bool> releaseWanted_ { false };
};
