/*
 * Moves diagnostics off the audio thread. noteLength stores a length and a block size into atomic
 * slots and then publishes the count. The thread that start launches wakes every 100 ms, or on
 * stop, to drain: drain writes each unprinted slot once, then the attached engine's reports, all
 * under lock_. stop, which the destructor also runs, joins the thread.
 */
#include "plugin/host/HostDiagnostics.h"

#include <cstdio>
#include <string>
#include <utility>

HostDiagnostics::HostDiagnostics(LogLine logLine) : logLine_(std::move(logLine))
{
}

HostDiagnostics::~HostDiagnostics()
{
    stop();
}

void HostDiagnostics::start()
{
    thread_ = std::thread([this] { loop(); });
}

void HostDiagnostics::stop()
{
    if (!thread_.joinable())
        return;
    {
        // Set under wakeLock_ so the loop cannot miss it between testing stopping_ and starting
        // its wait.
        std::lock_guard<std::mutex> wake(wakeLock_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void HostDiagnostics::loop()
{
    std::unique_lock<std::mutex> wake(wakeLock_);
    while (!stopping_)
    {
        wake_.wait_for(wake, std::chrono::milliseconds(100));
        if (stopping_)
            break;
        // Released during the drain so stop need not wait for the write; a stop ends the loop
        // without a final drain.
        wake.unlock();
        drain();
        wake.lock();
    }
}

void HostDiagnostics::resetLengthsLocked() noexcept
{
    count_.store(0, std::memory_order_relaxed);
    printed_ = 0;
}

void HostDiagnostics::drain()
{
    std::lock_guard<std::mutex> guard(lock_);
    drainLocked();
}

void HostDiagnostics::drainLocked()
{
    // Each text ends in a newline: standard output takes it as it is, the
    // log as one entry without it.
    const auto write = [](void* context, const char* text, size_t length) {
        std::fwrite(text, 1, length, stdout);
        std::fflush(stdout);
        auto* self = static_cast<HostDiagnostics*>(context);
        const size_t body = length > 0 && text[length - 1] == '\n' ? length - 1 : length;
        self->logLine_(juce::String::fromUTF8(text, static_cast<int>(body)));
    };
    // The acquire pairs with noteLength's release, so every slot below count is fully written
    // before it is read here.
    const int count = count_.load(std::memory_order_acquire);
    for (; printed_ < count; ++printed_)
    {
        const std::string line = "Conflict in array length! buffer size: " +
                                 std::to_string(blockSizes_[printed_].load(std::memory_order_relaxed)) +
                                 " len: " + std::to_string(lengths_[printed_].load(std::memory_order_relaxed)) + "\n";
        write(this, line.data(), line.size());
    }
    if (engine_ != nullptr)
        engineDrainDiagnostics(engine_, write, this);
}

void HostDiagnostics::noteLength(int n, int blockSize) noexcept
{
    // Only noted here: the draining thread writes the line.
    const int count = count_.load(std::memory_order_relaxed);
    // Duplicates are matched by length alone, so 480 noted under one block size is not noted again
    // under another. Once 32 lengths are held, new ones are dropped until resetLengthsLocked.
    for (int i = 0; i < count; ++i)
        if (lengths_[i].load(std::memory_order_relaxed) == n)
            return;
    if (count == kSlots)
        return;
    lengths_[count].store(n, std::memory_order_relaxed);
    blockSizes_[count].store(blockSize, std::memory_order_relaxed);
    count_.store(count + 1, std::memory_order_release);
}
