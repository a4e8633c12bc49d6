// Feeds arbitrary bytes through the path a host's saved state takes into a
// running engine: read into a scratch copy of the live settings, committed
// only when accepted. The engine then processes a few blocks, and its state
// document is written and read back. Beyond the sanitizers' checks it asserts
// that a rejected state leaves the live settings untouched, that the written
// document is accepted again, and that the output stays finite.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/Engine.h"
#include "engine/EngineConfig.h"
#include "presets/PresetLoading.h"
#include "presets/StateDocument.h"
#include "tests/support/EngineConfigFor.h"

namespace
{
constexpr int kRate = 44100;
constexpr int kBlock = 512;
constexpr int kBlocks = 6;

void check(bool condition, const char* what)
{
    if (!condition)
    {
        std::fprintf(stderr, "state fuzz: %s\n", what);
        std::abort();
    }
}

struct Fixture
{
    EngineConfig config {};
    VoiceEngine* engine = nullptr;
    EngineSettings scratch {};
    EngineSettings before {};
    std::vector<float> input, left, right;
    double phase = 0.0;

    Fixture()
    {
        check(buildEngineConfig(&config, kRate, kBlock) == 0, "engine configuration failed");
        engine = engineCreate(&config);
        check(engine != nullptr, "engine creation failed");
        input.resize(kBlock);
        left.resize(kBlock);
        right.resize(kBlock);
    }

    // A voice-like test signal: a gliding tone with a few harmonics, so pitch
    // tracking, correction and every synthesis path get real work.
    void fillInput()
    {
        for (int i = 0; i < kBlock; ++i)
        {
            const double f0 = 180.0 + 40.0 * std::sin(phase * 1e-4);
            phase += 2.0 * M_PI * f0 / kRate;
            input[static_cast<size_t>(i)] = static_cast<float>(0.3 * std::sin(phase) + 0.15 * std::sin(2.0 * phase) +
                                                               0.05 * std::sin(3.0 * phase));
        }
    }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fixture& f = fixture();

    // What the processor's set state does with a running engine.
    f.scratch = *engineGetSettingsConst(f.engine);
    f.before = f.scratch;
    const int result = presetReadText(reinterpret_cast<const char*>(data), size, &f.scratch);
    if (result == 0)
        engineCommitSettings(f.engine, &f.scratch);
    else
        check(std::memcmp(engineGetSettingsConst(f.engine), &f.before, sizeof f.before) == 0,
              "rejected state changed the live settings");

    for (int block = 0; block < kBlocks; ++block)
    {
        f.fillInput();
        engineProcess(f.engine, f.input.data(), f.left.data(), f.right.data(), kBlock);
        for (int i = 0; i < kBlock; ++i)
            check(std::isfinite(f.left[static_cast<size_t>(i)]) && std::isfinite(f.right[static_cast<size_t>(i)]),
                  "output sample is not finite");
    }

    int scaleIndex = 0;
    int scaleLength = 7;
    if (const ScaleDefinition* scale = engineGetScale(f.engine))
    {
        scaleIndex = scale->index;
        scaleLength = scale->length;
    }
    const std::string text =
        stateDocumentWrite(*engineGetSettingsConst(f.engine), engineGetKey(f.engine), scaleIndex, scaleLength);
    f.scratch = *engineGetSettingsConst(f.engine);
    check(presetReadText(text.data(), text.size(), &f.scratch) == 0, "state document rejected");
    return 0;
}
