#include "tools/RenderBench.h"

#include <algorithm>
#include <ctime>
#include <mutex>
#include <vector>

#include "engine/Engine.h"
#include "plugin/EngineHost.h"
#include "tools/RenderFiles.h"
#include "tools/RenderProgress.h"
#include "tools/RenderStream.h"

double cpuSeconds()
{
    return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}

double threadCpuSeconds()
{
    timespec now {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

namespace
{
// Samples held in memory, for --bench's repeated runs.
class MemorySource : public SampleSource
{
public:
    explicit MemorySource(const std::vector<float>& samples) : samples_(samples) {}
    int read(float* dest, int n) override
    {
        const size_t count = std::min(static_cast<size_t>(n), samples_.size() - next_);
        std::copy(samples_.begin() + static_cast<std::ptrdiff_t>(next_),
                  samples_.begin() + static_cast<std::ptrdiff_t>(next_ + count), dest);
        next_ += count;
        return static_cast<int>(count);
    }

private:
    const std::vector<float>& samples_;
    size_t next_ = 0;
};

// The whole host path over mono, the output dropped.
StreamResult runHost(EngineHost& host, const std::vector<float>& mono, int block, BlockTimes* times = nullptr)
{
    MemorySource source(mono);
    Progress none(false, std::nullopt, 1);
    const RenderedSink discard = [](const float*, const float*, int) { return std::optional<std::string>(); };
    return streamThroughHost(host, source, block, discard, none, times);
}

// How often --bench runs the host path to find each block's own cost.
constexpr int kBenchRuns = 3;

// A host prepared again with the same settings, for a repeated run.
using PrepareAgain = std::function<std::optional<std::string>(EngineHost&)>;

std::optional<std::string> bench(EngineHost& host, const std::vector<float>& mono, int rate, int block,
                                 const PrepareAgain& prepareAgain, FILE* results)
{
    // The whole host path, untimed block by block.
    const StreamResult whole = runHost(host, mono, block);
    BlockTimes times;
    {
        EngineHost timed;
        if (auto error = prepareAgain(timed))
            return std::string("cannot prepare the plug-in again for timing");
        runHost(timed, mono, block, &times);
    }
    if (times.cpuSeconds.empty())
        return std::string("cannot prepare the plug-in again for timing");
    // A single run's slowest block is often another process's doing (or, in
    // a virtual machine, time the host took the processor away). Every run
    // does the same work block for block, so a block's least CPU time over
    // a few fresh runs is its own cost; the largest of those is the block a
    // real-time host has to budget for.
    std::vector<float> leastBlockCpu = times.cpuSeconds;
    for (int run = 1; run < kBenchRuns; ++run)
    {
        EngineHost again;
        if (auto error = prepareAgain(again))
            return error;
        BlockTimes repeated;
        runHost(again, mono, block, &repeated);
        for (size_t i = 0; i < leastBlockCpu.size() && i < repeated.cpuSeconds.size(); ++i)
            leastBlockCpu[i] = std::min(leastBlockCpu[i], repeated.cpuSeconds[i]);
    }
    size_t heaviest = 0;
    for (size_t i = 1; i < leastBlockCpu.size(); ++i)
        if (leastBlockCpu[i] > leastBlockCpu[heaviest])
            heaviest = i;
    const double heaviestSeconds = leastBlockCpu.empty() ? 0.0 : leastBlockCpu[heaviest];
    // The engine alone over the same audio, in the engine's block sizes.
    const int processed = static_cast<int>(whole.processed);
    std::vector<float> padded(static_cast<size_t>(processed), 0.0f);
    std::copy(mono.begin(), mono.end(), padded.begin());
    std::vector<float> left(static_cast<size_t>(processed)), right(static_cast<size_t>(processed));
    const int engineBlock = host.getEngineBlockSize();
    std::vector<float> scratch(static_cast<size_t>(engineBlock));
    const double engineStart = cpuSeconds();
    {
        std::lock_guard<std::mutex> guard(host.engineLock());
        for (int start = 0; start < processed; start += engineBlock)
        {
            const int count = std::min(engineBlock, processed - start);
            std::copy(padded.begin() + start, padded.begin() + start + count, scratch.begin());
            engineProcess(host.engine(), scratch.data(), left.data() + start, right.data() + start, count);
        }
    }
    const double engineSeconds = cpuSeconds() - engineStart;
    const double audioSeconds = static_cast<double>(processed) / rate;
    std::fprintf(results, "audio: %.2f s at %d Hz, block %d\n", audioSeconds, rate, block);
    std::fprintf(results, "full host path: %.1fx real time (%.3f s CPU)\n",
                 audioSeconds / std::max(whole.hostSeconds, 1e-9), whole.hostSeconds);
    std::fprintf(results, "engine alone:   %.1fx real time (%.3f s CPU)\n",
                 audioSeconds / std::max(engineSeconds, 1e-9), engineSeconds);
    const double blockSeconds = static_cast<double>(block) / rate;
    std::fprintf(results, "worst block:    %.3f ms wall (%.1f%% of the block's %.3f ms), %.3f ms CPU (%.1f%%)\n",
                 times.worstSeconds * 1000.0, 100.0 * times.worstSeconds / blockSeconds, blockSeconds * 1000.0,
                 times.worstCpuSeconds * 1000.0, 100.0 * times.worstCpuSeconds / blockSeconds);
    std::fprintf(results, "heaviest block:  %.3f ms CPU (%.1f%%), block %zu at %.2f s (least of %d runs)\n",
                 heaviestSeconds * 1000.0, 100.0 * heaviestSeconds / blockSeconds, heaviest,
                 static_cast<double>(heaviest) * block / rate, kBenchRuns);
    return std::nullopt;
}

} // namespace

std::optional<std::string> benchRender(const std::string& inputArg, int block, const HostPreparer& prepare, FILE* out)
{
    // Repeated runs over the same audio: the bench holds it in memory.
    InputAudio input;
    if (auto error = input.open(inputArg))
        return error;
    std::vector<float> mono;
    std::vector<float> chunk(1 << 16);
    for (int got = 0; (got = input.read(chunk.data(), static_cast<int>(chunk.size()))) != 0;)
    {
        if (got < 0)
            return input.error();
        mono.insert(mono.end(), chunk.begin(), chunk.begin() + got);
    }
    if (mono.empty())
        return "input has no audio: " + input.shownName();
    EngineHost host;
    if (auto error = prepare(host, input.sampleRate))
        return error;
    const PrepareAgain prepareAgain = [&](EngineHost& fresh) { return prepare(fresh, input.sampleRate); };
    return bench(host, mono, input.sampleRate, block, prepareAgain, out);
}
