/*
 * Carries one host block through EngineHost slice by slice. First, run applies any pending release
 * or transport restart. It then cuts the block at every event and change sample and at
 * kScratchSize, so held notes and staged parameter changes reach the engine with the slice they
 * lie in. Each slice's dry input goes to the bypass before the engine writes over it, and is mixed
 * back afterwards. Staged changes wait in waiting_ and isWaiting_ until a process call takes them.
 * sungNote_ turns the engine's sung-note queue into note-on and note-off pairs with one note
 * sounding at a time.
 */
#include "plugin/BlockRunner.h"

#include <algorithm>
#include <limits>

#include "plugin/EngineHost.h"

// mono_ takes a copy of each slice's input, which keeps it apart from outputs that may share its
// buffer; spare_ receives the right channel when the host gives no right output. Both are sized
// here so run never allocates.
BlockRunner::BlockRunner() : mono_(kScratchSize, 0.0f), spare_(kScratchSize, 0.0f)
{
}

void BlockRunner::prepare(double sampleRate, int latency, int largestLatency)
{
    bypass_.prepare(sampleRate, latency, kScratchSize, largestLatency);
    bypassed_ = false;
}

void BlockRunner::stage(const BlockChange& change) noexcept
{
    // The parameter's enum value is the row in waiting_ and kHostParameters; anything past the
    // table is dropped.
    const auto slot = static_cast<size_t>(change.parameter);
    if (slot >= waiting_.size())
        return;
    // Bypass never waits for the engine: 0.5 and above bypasses, so 0.49 keeps processing.
    if (change.parameter == HostParameter::bypass)
    {
        bypassed_ = change.value >= 0.5f;
        return;
    }
    const HostParameterInfo& row = kHostParameters[slot];
    // A row without a converter, or whose converter declines the value, leaves any earlier waiting
    // value as it was; otherwise the slot is overwritten.
    if (row.toChange != nullptr && row.toChange(change.value, waiting_[slot]))
        isWaiting_[slot] = true;
}

void BlockRunner::endSungNote(int time, SungNoteOut* sung, int& count) noexcept
{
    // Only a note still sounding gets a note-off (velocity 0); with sung full the event is lost
    // but the state still clears, so no later note-off repeats it.
    if (sungNote_ < 0)
        return;
    if (count < kMaxSungEvents)
        sung[count++] = SungNoteOut { time, sungNote_, 0 };
    sungNote_ = -1;
}

int BlockRunner::stopSinging(EngineHost& host, SungNoteOut* sung) noexcept
{
    int count = 0;
    // The engine's queue is cleared first so nothing in it is sent later; the count returned is 0
    // or 1.
    host.resetSungNotes();
    endSungNote(0, sung, count);
    return count;
}

BlockRunner::Result BlockRunner::run(EngineHost& host, const Block& block, SungNoteOut* sung) noexcept
{
    Result result;
    const int n = std::max(block.n, 0);

    // exchange clears the request as it reads it: a releaseNotes arriving after this point is kept
    // for the next block.
    const bool release = releaseWanted_.exchange(false, std::memory_order_acq_rel);
    if (release)
    {
        held_.clear();
        host.setHeldNotes(nullptr, nullptr, 0);
    }
    const bool restart = release || block.restartSung;
    if (restart)
        host.resetSungNotes();

    bypass_.setLatency(block.latency);
    const bool monoInput = block.inRight == nullptr || block.inRight == block.inLeft;
    float* const outRight = block.outRight != nullptr ? block.outRight : spare_.data();

    int event = 0;
    int change = 0;
    // Parts of a block cut at its events are not blocks of an unexpected length.
    bool cut = false;
    // cut is true only when an event or change lies strictly inside the block, such as sample 100
    // of 512; ones at 0 or past the end leave the block whole for the engine's length check.
    for (int i = 0; i < block.eventCount; ++i)
        cut |= block.events[i].sample > 0 && block.events[i].sample < n;
    for (int i = 0; i < block.changeCount; ++i)
        cut |= block.changes[i].sample > 0 && block.changes[i].sample < n;

    // Applies every event and change at or before position; the held notes are sent once per call,
    // and only if an event changed them.
    const auto takeUpTo = [&](int position) noexcept {
        bool heldChanged = false;
        for (; event < block.eventCount && block.events[event].sample <= position; ++event)
            heldChanged |= held_.apply(block.events[event].data, block.events[event].size);
        if (heldChanged)
            host.setHeldNotes(held_.notes(), held_.velocities(), held_.count());
        for (; change < block.changeCount && block.changes[change].sample <= position; ++change)
            stage(block.changes[change]);
    };
    // Every waiting change goes in one call; when process reports them not taken they stay waiting
    // for the next slice, and lowLatencyChanged rises only for an accepted Low Latency change.
    const auto sendToEngine = [&](const float* in, float* left, float* right, int count) noexcept {
        HostCommand changes[kHostParameterCount];
        int changeCount = 0;
        bool live = false;
        for (size_t i = 0; i < waiting_.size(); ++i)
            if (isWaiting_[i])
            {
                changes[changeCount++] = waiting_[i];
                live |= kHostParameters[i].parameter == HostParameter::lowLatency;
            }
        if (count > 0)
            std::copy(in, in + count, mono_.data());
        if (host.process(mono_.data(), left, right, count, !cut, changes, changeCount))
        {
            isWaiting_.fill(false);
            result.lowLatencyChanged |= live;
        }
    };

    int start = 0;
    do
    {
        takeUpTo(start);
        // E.g. n = 512 with events at 0 and 200: takeUpTo(0) applies the first, count = min(4096,
        // 512, 200) = 200; the next slice applies the second and runs 312 samples.
        int count = std::min(kScratchSize, n - start);
        if (event < block.eventCount)
            count = std::min(count, block.events[event].sample - start);
        if (change < block.changeCount)
            count = std::min(count, block.changes[change].sample - start);
        // Zero only in an empty block, since takeUpTo has already taken every event and change at
        // or before start.
        if (count > 0)
        {
            float* left = block.outLeft + start;
            // Without a host right output every slice writes to the start of spare_, which serves
            // only as scratch.
            float* right = block.outRight != nullptr ? outRight + start : outRight;
            // The dry input is kept for the bypass before the engine writes over it.
            const float* inLeft = block.inLeft + start;
            bypass_.pushDry(inLeft, monoInput ? inLeft : block.inRight + start, count);
            sendToEngine(inLeft, left, right, count);
            bypass_.mix(left, right, count, bypassed_);
        }
        start += count;
    } while (start < n);
    // Events and changes a host places past the block's end count for the
    // next one; in a block without samples they reach the engine now.
    takeUpTo(std::numeric_limits<int>::max());
    if (n == 0)
        sendToEngine(nullptr, nullptr, nullptr, 0);

    // The sung notes of the block.
    int count = 0;
    if (bypassed_)
    {
        // Nothing is sent while bypassed, and the singing resumes afresh.
        host.resetSungNotes();
        endSungNote(0, sung, count);
    }
    else
    {
        // After a release or transport restart the sounding note ends at time 0, before any new
        // one.
        if (restart)
            endSungNote(0, sung, count);
        SungNoteEvent events[kSungNoteQueueLength];
        const int taken = host.takeSungNotes(events, kSungNoteQueueLength, n);
        for (int i = 0; i < taken; ++i)
        {
            const SungNoteEvent& e = events[i];
            if (e.velocity == 0)
            {
                // The off of a note sent on; after a restart there is none.
                if (e.note == sungNote_)
                    endSungNote(e.time, sung, count);
                continue;
            }
            // A new note-on first ends the sounding note at the same time, so one sung note sounds
            // at a time.
            endSungNote(e.time, sung, count);
            if (count < kMaxSungEvents)
                sung[count++] = SungNoteOut { e.time, e.note, e.velocity };
            // sungNote_ follows the new note even when sung had no room for its note-on.
            sungNote_ = e.note;
        }
    }
    result.sungCount = count;
    return result;
}
