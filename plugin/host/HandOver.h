// The hand-over: changes made on other threads wait here until the audio
// thread takes them over at the start of a block, with a try-lock it never
// waits on (a queue it cannot take now is taken a block later). While no
// block has run for a while, the thread that made a change applies it itself.
//
// Generic over the change and its target, so it can be driven on its own (the
// tests hammer it against a fake target). Two locks are involved:
//  - the target lock (owned by the caller) guards the live target; the audio
//    thread holds it for each block, and an idle apply try-locks it;
//  - the hand-over lock (owned here) guards the queue and whatever the caller
//    keeps beside it (the published view, the payloads of record changes).
//    Where both are held, the target lock is taken first.
//
// Command needs:
//  static bool replaces(const Command& queued, const Command& next): next may
//      overwrite the last queued change instead of queueing after it;
//  bool impliedByQueue() const: next needs no slot while anything is queued
//      (applying the queue does what it asks anyway).
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>

template <typename Command>
class HandOverTarget
{
public:
    virtual ~HandOverTarget() = default;
    // Whether changes are taken at all (a live target exists). Hand-over lock
    // held.
    virtual bool acceptsChanges() const noexcept = 0;
    // Applies one change to the live target. Both locks held, or the target
    // lock alone for a change that came with a block (see takeOver).
    virtual void apply(const Command& command) noexcept = 0;
    // Called once after a queue was applied. Both locks held.
    virtual void publish() noexcept = 0;
};

template <typename Command, int Capacity>
class HandOver
{
public:
    // How long without blocks counts as no audio running, unless told.
    static constexpr std::int64_t kDefaultIdleNanos = 150000000;

    HandOver(HandOverTarget<Command>& target, std::mutex& targetLock) : target_(target), targetLock_(targetLock) {}

    HandOver(const HandOver&) = delete;
    HandOver& operator=(const HandOver&) = delete;

    // The lock guarding the queue and what the caller keeps beside it.
    std::mutex& lock() noexcept { return lock_; }

    // Queues a change (replacing the last one where Command::replaces says so)
    // and calls onQueued under the hand-over lock once it is in; waits while
    // the queue is full. Does nothing while the target takes no changes.
    // Applies the queue here when no audio is running.
    template <typename OnQueued>
    void post(const Command& command, OnQueued&& onQueued)
    {
        for (;;)
        {
            {
                std::lock_guard<std::mutex> guard(lock_);
                if (!target_.acceptsChanges())
                    return;
                bool queuedIt = true;
                if (queued_ > 0 && command.impliedByQueue())
                    ;
                else if (queued_ > 0 && Command::replaces(queue_[queued_ - 1], command))
                    queue_[queued_ - 1] = command;
                else if (queued_ < Capacity)
                    queue_[queued_++] = command;
                else
                    queuedIt = false;
                if (queuedIt)
                {
                    onQueued();
                    break;
                }
            }
            // A full queue: the audio thread has not taken the last changes.
            waitUntilApplied();
        }
        if (audioIdle())
            applyHere();
    }

    // Returns once the queue is empty, applying it here while no audio runs.
    void waitUntilApplied()
    {
        for (;;)
        {
            {
                std::lock_guard<std::mutex> guard(lock_);
                if (queued_ == 0)
                    return;
            }
            if (audioIdle() && applyHere())
                continue;
            // The audio thread takes the queue at its next block.
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    }

    // Audio thread, at the start of a block: notes that audio runs on it.
    void noteBlock() noexcept
    {
        lastBlockNanos_.store(nowNanos(), std::memory_order_relaxed);
        audioThread_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    }

    // Audio thread, holding the target lock: applies what is queued (or
    // publishes a change the target asked for), then the changes that came
    // with this block (extra, newer than anything queued), unless another
    // thread holds the hand-over: then extra alone is applied and the queue
    // and the publish wait for the next block. Never waits. Changes that come
    // with a block carry no payload, so they need only the target lock.
    void takeOver(const Command* extra = nullptr, int extraCount = 0) noexcept
    {
        std::unique_lock<std::mutex> guard(lock_, std::try_to_lock);
        if (!guard.owns_lock())
        {
            deferred_.fetch_add(1, std::memory_order_relaxed);
            for (int i = 0; i < extraCount; ++i)
                target_.apply(extra[i]);
            if (extraCount > 0)
                publishWanted_ = true;
            return;
        }
        if (queued_ > 0 || publishWanted_ || extraCount > 0)
        {
            for (int i = 0; i < queued_; ++i)
                target_.apply(queue_[i]);
            queued_ = 0;
            for (int i = 0; i < extraCount; ++i)
                target_.apply(extra[i]);
            publishWanted_ = false;
            target_.publish();
        }
    }

    // Holding the target lock: the target changed itself, publish at the next
    // take-over.
    void requestPublish() noexcept { publishWanted_ = true; }

    // Holding both locks: applies the queue now (init's first publish).
    void applyLocked() noexcept
    {
        for (int i = 0; i < queued_; ++i)
            target_.apply(queue_[i]);
        queued_ = 0;
        publishWanted_ = false;
        target_.publish();
    }

    // Holding both locks: forgets what is queued (the target goes away).
    void clearLocked() noexcept
    {
        queued_ = 0;
        publishWanted_ = false;
    }

    // Forgets the audio thread and sets how long without blocks counts as no
    // audio running (a few block periods).
    void resetActivity(std::int64_t idleNanos) noexcept
    {
        lastBlockNanos_.store(0, std::memory_order_relaxed);
        audioThread_.store(std::thread::id(), std::memory_order_relaxed);
        idleNanos_.store(idleNanos, std::memory_order_relaxed);
    }
    void setIdleNanos(std::int64_t idleNanos) noexcept { idleNanos_.store(idleNanos, std::memory_order_relaxed); }

    // Changes queued and not yet applied.
    int queuedCount()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return queued_;
    }
    // Blocks that found the hand-over busy and left the queue for the next.
    std::uint64_t deferredCount() const noexcept { return deferred_.load(std::memory_order_relaxed); }

private:
    static std::int64_t nowNanos() noexcept
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    // True on the audio thread itself between its blocks (an offline render,
    // a test), or when no block started for the idle time.
    bool audioIdle() const noexcept
    {
        if (audioThread_.load(std::memory_order_relaxed) == std::this_thread::get_id())
            return true;
        const std::int64_t last = lastBlockNanos_.load(std::memory_order_relaxed);
        return last == 0 || nowNanos() - last > idleNanos_.load(std::memory_order_relaxed);
    }

    // Applies the queue on the calling thread if the target is free.
    bool applyHere()
    {
        std::unique_lock<std::mutex> target(targetLock_, std::try_to_lock);
        if (!target.owns_lock())
            return false;
        std::lock_guard<std::mutex> guard(lock_);
        if (target_.acceptsChanges())
            applyLocked();
        queued_ = 0;
        return true;
    }

    HandOverTarget<Command>& target_;
    std::mutex& targetLock_;
    std::mutex lock_;
    Command queue_[Capacity] {};
    int queued_ = 0;
    // Under the target lock.
    bool publishWanted_ = false;

    std::atomic<std::int64_t> lastBlockNanos_ { 0 };
    std::atomic<std::int64_t> idleNanos_ { kDefaultIdleNanos };
    std::atomic<std::thread::id> audioThread_ {};
    std::atomic<std::uint64_t> deferred_ { 0 };
};
