// Helpers shared by the shell tests: scratch folders, captured output,
// reference outputs of the engine host, an alignment measure, and a
// stand-in for a host's audio thread.
#pragma once

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <juce_core/juce_core.h>

#include "plugin/EngineHost.h"
#include "tests/support/ScratchFolder.h"

// A fresh folder of this test's own below the system temp folder, removed
// afterwards.
struct ScratchFolder
{
    ~ScratchFolder() { folder.deleteRecursively(); }
    juce::File folder = makeScratchFolder("quavel-test");
};

// Runs input through the host in blocks of the given lengths (cycled). With
// stoppedTransport the host transport is reported standing at 0 (120 bpm)
// before every block, as an offline render or a stopped DAW does.
inline std::vector<float> runHost(EngineHost& host, const std::vector<float>& input, const std::vector<int>& lengths,
                                  std::vector<float>* right = nullptr, bool stoppedTransport = false)
{
    std::vector<float> left(input.size()), r(input.size()), mono;
    size_t pos = 0;
    for (size_t k = 0; pos < input.size(); ++k)
    {
        const int n = std::min<int>(lengths[k % lengths.size()], static_cast<int>(input.size() - pos));
        mono.assign(input.begin() + static_cast<long>(pos), input.begin() + static_cast<long>(pos) + n);
        if (stoppedTransport)
            host.syncTransport(0.0f, 120.0f);
        host.process(mono.data(), left.data() + pos, r.data() + pos, n);
        pos += static_cast<size_t>(n);
    }
    if (right != nullptr)
        *right = r;
    return left;
}

// The reference output of the engine host: a fresh host prepared for rate
// and block, mastering bypassed as prepare does, fed in blocks of exactly the
// prepared size (stoppedTransport as for runHost).
inline std::vector<float> referenceOutput(const juce::File& logFile, int rate, int block,
                                          const std::vector<float>& input, std::vector<float>* right = nullptr,
                                          bool stoppedTransport = false, bool restoredState = false)
{
    EngineHost host(logFile);
    if (restoredState)
    {
        // The settings a host restores after saving a fresh instance's state
        // (as a host that re-creates the plug-in on prepare does).
        EngineHost fresh(logFile);
        fresh.init(rate, block);
        const std::string state = fresh.stateDocument();
        host.receiveHostState(state.data(), state.size());
    }
    host.init(rate, block);
    host.setMasteringOn(false);
    return runHost(host, input, {block}, right, stoppedTransport);
}

// Deterministic band-limited noise (many sines of scattered frequencies
// between 1 and 6 kHz): aperiodic, so its correlation with the output peaks
// at exactly one lag.
inline std::vector<float> bandNoise(int frames, double rate, float level)
{
    std::vector<float> x(static_cast<size_t>(frames), 0.0f);
    juce::Random random(1234);
    for (int k = 0; k < 60; ++k)
    {
        const double hz = 1000.0 + 5000.0 * random.nextDouble();
        const double phase = 2.0 * M_PI * random.nextDouble();
        for (int i = 0; i < frames; ++i)
            x[static_cast<size_t>(i)] += static_cast<float>(level / 8.0 * std::sin(2.0 * M_PI * hz * i / rate + phase));
    }
    return x;
}

// Lag (0..maxLag) at which output correlates best with input.
inline int bestLag(const std::vector<float>& input, const std::vector<float>& output, int maxLag)
{
    int best = 0;
    double bestValue = 0.0;
    for (int lag = 0; lag <= maxLag; ++lag)
    {
        double sum = 0.0;
        for (size_t i = 0; i + static_cast<size_t>(lag) < output.size() && i < input.size(); ++i)
            sum += static_cast<double>(input[i]) * output[i + static_cast<size_t>(lag)];
        if (std::abs(sum) > bestValue)
        {
            bestValue = std::abs(sum);
            best = lag;
        }
    }
    return best;
}

// A voice-like test signal: two partials with a slow level swell.
inline std::vector<float> testSignal(int frames, double rate, float level)
{
    std::vector<float> x(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i)
    {
        const double t = i / rate;
        const double swell = 0.75 + 0.25 * std::sin(2.0 * M_PI * 0.5 * t);
        x[static_cast<size_t>(i)] = static_cast<float>(
            level * swell * (0.7 * std::sin(2.0 * M_PI * 220.0 * t) + 0.3 * std::sin(2.0 * M_PI * 661.0 * t + 0.4)));
    }
    return x;
}

inline float maxAbsDifference(const std::vector<float>& a, const std::vector<float>& b, size_t from = 0)
{
    float worst = 0.0f;
    for (size_t i = from; i < a.size() && i < b.size(); ++i)
        worst = std::max(worst, std::abs(a[i] - b[i]));
    return worst;
}

// A long-lived thread standing in for a host's audio thread: runs work on
// request and returns when it is done. (A new thread per block could get the
// id of another thread the test runs.) Waiting and waking allocate nothing,
// so work may count allocations.
class AudioThread
{
public:
    AudioThread() : thread_([this] { loop(); }) {}
    ~AudioThread()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            quit_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    AudioThread(const AudioThread&) = delete;
    AudioThread& operator=(const AudioThread&) = delete;

    void run(const std::function<void()>& work)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        work_ = &work;
        wake_.notify_all();
        wake_.wait(lock, [this] { return work_ == nullptr; });
    }

    // One block of n samples of a constant 0.1 through host; returns left.
    std::vector<float> block(EngineHost& host, int n = 512)
    {
        std::vector<float> mono(static_cast<size_t>(n), 0.1f), left(static_cast<size_t>(n), 1.0f),
            right(static_cast<size_t>(n), 1.0f);
        run([&] { host.process(mono.data(), left.data(), right.data(), n); });
        return left;
    }

private:
    void loop()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;)
        {
            wake_.wait(lock, [this] { return quit_ || work_ != nullptr; });
            if (quit_)
                return;
            (*work_)();
            work_ = nullptr;
            wake_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    const std::function<void()>* work_ = nullptr;
    bool quit_ = false;
    std::thread thread_;
};
