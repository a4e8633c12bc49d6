// A host that saves a project and opens it again must get the same sound: for
// every shipped preset, the state document of an engine that loaded it,
// restored into a fresh engine, renders the demo voice bit for bit as the
// original engine does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/Engine.h"
#include "presets/PresetLoading.h"
#include "presets/StateDocument.h"
#include "tests/analysis/WavFile.h"
#include "tests/support/EngineConfigFor.h"

namespace fs = std::filesystem;

namespace
{

const fs::path kResources = QUAVEL_RESOURCES_DIR;
constexpr int kRate = 44100;
constexpr int kBlock = 512;

std::string slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

std::vector<fs::path> shippedPresets()
{
    std::vector<fs::path> files;
    for (const char* folder : {"builtin", "presets"})
        for (const auto& entry : fs::directory_iterator(kResources / folder))
            if (entry.path().extension() == ".json")
                files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

struct EngineDeleter
{
    void operator()(VoiceEngine* engine) const { engineDestroy(engine); }
};
using EnginePtr = std::unique_ptr<VoiceEngine, EngineDeleter>;

// What the engine host does with a preset or a restored state: read it over
// the live settings, commit it, and select the scale it suggests.
bool load(VoiceEngine* engine, const std::string& text, std::string* error)
{
    auto scratch = std::make_unique<EngineSettings>(*engineGetSettingsConst(engine));
    if (presetReadText(text.data(), text.size(), scratch.get()) != 0)
    {
        *error = presetLastError();
        return false;
    }
    engineCommitSettings(engine, scratch.get());
    const int scale = engineGetSettingsConst(engine)->suggestedScaleIdx;
    if (scale >= 0 && scale < kScaleCount)
        engineSetScale(engine, &kScaleTable[scale]);
    return true;
}

// What the engine host writes as the host's saved state.
std::string stateOf(VoiceEngine* engine)
{
    const ScaleDefinition* scale = engineGetScale(engine);
    return stateDocumentWrite(*engineGetSettingsConst(engine), engineGetKey(engine), scale->index, scale->length);
}

// Left and right channels of the whole input, block by block.
std::vector<float> render(VoiceEngine* engine, const std::vector<float>& input)
{
    std::vector<float> out(2 * input.size());
    std::vector<float> mono(kBlock), left(kBlock), right(kBlock);
    for (size_t start = 0; start < input.size(); start += kBlock)
    {
        const int n = (int)std::min<size_t>(kBlock, input.size() - start);
        std::copy(input.begin() + (long)start, input.begin() + (long)start + n, mono.begin());
        engineProcess(engine, mono.data(), left.data(), right.data(), n);
        std::copy(left.begin(), left.begin() + n, out.begin() + (long)start);
        std::copy(right.begin(), right.begin() + n, out.begin() + (long)(input.size() + start));
    }
    return out;
}

} // namespace

TEST(StateRoundTrip, EveryShippedPresetSoundsTheSameAfterSaveAndRestore)
{
    WavData demo;
    ASSERT_TRUE(readWav16Mono((kResources / "audio" / "demo-voice.wav").string(), demo));
    ASSERT_EQ(demo.rate, kRate);
    EngineConfig config;
    ASSERT_EQ(buildEngineConfig(&config, kRate, kBlock), 0);

    const std::vector<fs::path> presets = shippedPresets();
    EXPECT_EQ(presets.size(), 43u);
    int identical = 0;
    for (const fs::path& path : presets)
    {
        SCOPED_TRACE(path.parent_path().filename().string() + "/" + path.filename().string());
        EnginePtr original(engineCreate(&config));
        EnginePtr restored(engineCreate(&config));
        ASSERT_TRUE(original && restored);
        std::string error;
        ASSERT_TRUE(load(original.get(), slurp(path), &error)) << error;
        const std::string state = stateOf(original.get());
        ASSERT_TRUE(load(restored.get(), state, &error)) << error;
        // Saving the restored engine gives the same document again.
        EXPECT_EQ(stateOf(restored.get()), state);

        const std::vector<float> a = render(original.get(), demo.samples);
        const std::vector<float> b = render(restored.get(), demo.samples);
        double energy = 0.0;
        for (float v : a)
            energy += (double)v * v;
        EXPECT_GT(energy, 0.0) << "the preset renders silence: the comparison would prove nothing";
        const bool same = std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
        EXPECT_TRUE(same) << "the restored state renders differently";
        identical += same ? 1 : 0;
    }
    std::printf("state round trip: %d of %zu presets render bit-identically\n", identical, presets.size());
}
