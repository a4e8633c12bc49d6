// The hand-over on its own, against a fake target: which thread applies a
// change, merging, waiting, and several threads posting while an audio thread
// takes the queue over. Run under ThreadSanitizer, any data race fails the
// test (halt_on_error, exit 66).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "plugin/host/HandOver.h"

namespace
{
constexpr int kProducers = 3;

struct FakeCommand
{
    enum class Kind
    {
        append, // the producer's next sequence number in value; never merged
        set,    // the producer's latest value in the payload; merged
        refresh,
    };
    Kind kind;
    int producer;
    int value;

    static bool replaces(const FakeCommand& queued, const FakeCommand& next)
    {
        return queued.kind == Kind::set && next.kind == Kind::set && queued.producer == next.producer;
    }
    bool impliedByQueue() const { return kind == Kind::refresh; }
};

// A record that travels beside a set command; all its words carry the value.
struct Payload
{
    int words[16];
};

// The target: live state touched only under the target lock, a view touched
// only under the hand-over lock.
class FakeTarget : public HandOverTarget<FakeCommand>
{
public:
    struct State
    {
        int appended[kProducers] {};
        int outOfOrder = 0;
        int set[kProducers] {};
        int tornPayloads = 0;
        int appliedSincePublish = 0;
        int mostAppliedAtOnce = 0;
    };

    bool acceptsChanges() const noexcept override { return accepting; }
    void apply(const FakeCommand& command) noexcept override
    {
        ++live.appliedSincePublish;
        switch (command.kind)
        {
        case FakeCommand::Kind::append:
            if (command.value != live.appended[command.producer] + 1)
                ++live.outOfOrder;
            live.appended[command.producer] = command.value;
            break;
        case FakeCommand::Kind::set:
        {
            const Payload& payload = payloads[command.producer];
            for (int word : payload.words)
                if (word != payload.words[0])
                    ++live.tornPayloads;
            live.set[command.producer] = payload.words[0];
            break;
        }
        case FakeCommand::Kind::refresh:
            break;
        }
    }
    void publish() noexcept override
    {
        live.mostAppliedAtOnce = std::max(live.mostAppliedAtOnce, live.appliedSincePublish);
        live.appliedSincePublish = 0;
        view = live;
    }

    bool accepting = true;
    std::mutex lock;
    State live;     // under lock
    State view;     // under the hand-over lock
    Payload payloads[kProducers] {}; // under the hand-over lock
};

using Queue = HandOver<FakeCommand, 8>;

void post(Queue& queue, FakeTarget& target, const FakeCommand& command)
{
    queue.post(command, [&] {
        if (command.kind == FakeCommand::Kind::set)
            for (int& word : target.payloads[command.producer].words)
                word = command.value;
    });
}

// One block on the calling thread, as the host's process runs it: false when
// another thread held the target (a lost block).
bool runBlock(Queue& queue, FakeTarget& target, int* liveSum = nullptr)
{
    queue.noteBlock();
    std::unique_lock<std::mutex> guard(target.lock, std::try_to_lock);
    if (!guard.owns_lock())
        return false;
    queue.takeOver();
    // The block uses the live state without the hand-over lock.
    if (liveSum != nullptr)
        for (int value : target.live.appended)
            *liveSum += value;
    return true;
}

// Who applies a posted change: the posting thread while no audio runs, the
// next block otherwise.
TEST(HandOver, AppliesAtOnceOnlyWhileNoAudioRuns)
{
    struct Case
    {
        const char* name;
        bool blockRanElsewhere; // a block ran on another thread just now
        bool blockRanHere;      // a block ran on the posting thread
        bool accepting;
        int queuedAfterPost;
        int appliedAfterPost;
    };
    const Case cases[] = {
        { "no block yet", false, false, true, 0, 1 },
        { "audio running elsewhere", true, false, true, 1, 0 },
        { "between blocks of an offline render", false, true, true, 0, 1 },
        { "no live target", true, false, false, 0, 0 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        FakeTarget target;
        target.accepting = c.accepting;
        Queue queue(target, target.lock);
        queue.resetActivity(std::chrono::nanoseconds(std::chrono::seconds(60)).count());
        if (c.blockRanElsewhere)
            std::thread([&] { runBlock(queue, target); }).join();
        if (c.blockRanHere)
            runBlock(queue, target);

        post(queue, target, { FakeCommand::Kind::append, 0, 1 });
        EXPECT_EQ(queue.queuedCount(), c.queuedAfterPost);
        {
            std::lock_guard<std::mutex> guard(target.lock);
            EXPECT_EQ(target.live.appended[0], c.appliedAfterPost);
        }

        // The next block applies what is queued and publishes it.
        runBlock(queue, target);
        EXPECT_EQ(queue.queuedCount(), 0);
        std::lock_guard<std::mutex> guard(target.lock);
        EXPECT_EQ(target.live.appended[0], c.accepting ? 1 : 0);
        EXPECT_EQ(target.view.appended[0], c.accepting ? 1 : 0);
    }
}

// What queues behind what while the audio thread has not taken the queue.
TEST(HandOver, MergesRepeatsAndKeepsEveryOtherChange)
{
    FakeTarget target;
    Queue queue(target, target.lock);
    queue.resetActivity(std::chrono::nanoseconds(std::chrono::seconds(60)).count());
    std::thread([&] { runBlock(queue, target); }).join();

    post(queue, target, { FakeCommand::Kind::set, 0, 1 });
    post(queue, target, { FakeCommand::Kind::set, 0, 2 }); // replaces the last
    EXPECT_EQ(queue.queuedCount(), 1);
    post(queue, target, { FakeCommand::Kind::refresh, 0, 0 }); // implied by the queue
    EXPECT_EQ(queue.queuedCount(), 1);
    post(queue, target, { FakeCommand::Kind::set, 1, 5 });
    post(queue, target, { FakeCommand::Kind::set, 0, 3 }); // not the last: queued after it
    post(queue, target, { FakeCommand::Kind::append, 0, 1 });
    post(queue, target, { FakeCommand::Kind::append, 0, 2 }); // never merged
    EXPECT_EQ(queue.queuedCount(), 5);

    // A queue the audio thread cannot take now waits for the next block.
    {
        std::lock_guard<std::mutex> busy(queue.lock());
        std::thread([&] { EXPECT_TRUE(runBlock(queue, target)); }).join();
    }
    EXPECT_EQ(queue.deferredCount(), 1u);
    EXPECT_EQ(queue.queuedCount(), 5);

    std::thread([&] { runBlock(queue, target); }).join();
    EXPECT_EQ(queue.queuedCount(), 0);
    std::lock_guard<std::mutex> guard(target.lock);
    EXPECT_EQ(target.live.set[0], 3);
    EXPECT_EQ(target.live.set[1], 5);
    EXPECT_EQ(target.live.appended[0], 2);
    EXPECT_EQ(target.live.outOfOrder, 0);
    EXPECT_EQ(target.view.set[0], 3);
}

// Several threads post far more than the queue holds while an audio thread
// runs blocks and reads the live state, and a reader reads the view. Every
// change arrives once and in order, waiting returns only once a change is
// applied and published, and no block is lost.
TEST(HandOver, SeveralThreadsAgainstRunningAudio)
{
    constexpr int kAppends = 1500;
    FakeTarget target;
    Queue queue(target, target.lock);
    // Long enough that a descheduled audio thread is not taken for stopped.
    queue.resetActivity(std::chrono::nanoseconds(std::chrono::milliseconds(500)).count());

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::atomic<int> lostBlocks { 0 };
    std::atomic<int> liveTotal { 0 };
    std::thread audio([&] {
        int liveSum = 0;
        while (!stop.load())
        {
            if (!runBlock(queue, target, &liveSum))
                lostBlocks.fetch_add(1);
            blocks.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        liveTotal.store(liveSum);
    });
    // Producers start once audio runs: none of them may apply a change itself.
    while (blocks.load() == 0)
        std::this_thread::yield();

    std::atomic<int> unpublishedAfterWait { 0 };
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
        producers.emplace_back([&, p] {
            for (int i = 1; i <= kAppends; ++i)
            {
                post(queue, target, { FakeCommand::Kind::append, p, i });
                post(queue, target, { FakeCommand::Kind::set, p, i });
                if (i % 100 == 0)
                {
                    queue.waitUntilApplied();
                    std::lock_guard<std::mutex> guard(queue.lock());
                    if (target.view.appended[p] < i)
                        unpublishedAfterWait.fetch_add(1);
                }
            }
        });

    std::atomic<int> viewWentBack { 0 };
    std::thread reader([&] {
        int seen[kProducers] {};
        while (!stop.load())
        {
            {
                std::lock_guard<std::mutex> guard(queue.lock());
                for (int p = 0; p < kProducers; ++p)
                {
                    if (target.view.appended[p] < seen[p])
                        viewWentBack.fetch_add(1);
                    seen[p] = target.view.appended[p];
                }
            }
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    });

    for (std::thread& producer : producers)
        producer.join();
    queue.waitUntilApplied();
    stop = true;
    audio.join();
    reader.join();

    std::lock_guard<std::mutex> guard(target.lock);
    for (int p = 0; p < kProducers; ++p)
    {
        EXPECT_EQ(target.live.appended[p], kAppends) << "producer " << p;
        EXPECT_EQ(target.live.set[p], kAppends) << "producer " << p;
        EXPECT_EQ(target.view.appended[p], kAppends) << "producer " << p;
    }
    EXPECT_EQ(target.live.outOfOrder, 0);
    EXPECT_EQ(target.live.tornPayloads, 0);
    EXPECT_EQ(unpublishedAfterWait.load(), 0);
    EXPECT_EQ(viewWentBack.load(), 0);
    EXPECT_EQ(lostBlocks.load(), 0);
    // The queue filled (posting waited for the audio thread) and never held
    // more than its 8 changes.
    EXPECT_EQ(target.live.mostAppliedAtOnce, 8);
}
} // namespace
