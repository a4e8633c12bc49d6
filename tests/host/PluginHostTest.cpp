// Loads the built plug-in bundles through the framework's plug-in hosting,
// as a DAW does, and checks what a host sees: identity, layouts, latency,
// the audio of a long session in blocks of varying length, saved state, and
// the factory presets inside the bundle.
#include <cmath>
#include <cstdlib>
#include <dlfcn.h>
#include <link.h>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <nlohmann/json.hpp>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstunits.h>

#include "editor/PluginEditor.h"
#include "plugin/BuiltinPresets.h"
#include "plugin/DataFolder.h"
#include "plugin/EngineHost.h"
#include "tests/plugin/TestSupport.h"

namespace
{
// The host's transport, standing still at the start of the song.
class StoppedPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setPpqPosition(0.0);
        info.setBpm(120.0);
        info.setIsPlaying(false);
        return info;
    }
};

struct Format
{
    const char* name;
};

const Format kFormats[] = { { "VST3" }, { "LV2" } };

// The bundles under test: the build's, or the ones QUAVEL_HOST_VST3_BUNDLE and
// QUAVEL_HOST_LV2_BUNDLE name (an installed tree).
juce::File bundleUnderTest(const char* variable, const char* built)
{
    const char* given = std::getenv(variable);
    return juce::File(given != nullptr && *given != '\0' ? given : built);
}

juce::File vst3Bundle()
{
    return bundleUnderTest("QUAVEL_HOST_VST3_BUNDLE", QUAVEL_VST3_BUNDLE);
}

juce::File lv2Bundle()
{
    return bundleUnderTest("QUAVEL_HOST_LV2_BUNDLE", QUAVEL_LV2_BUNDLE);
}

// Whether the process has mapped this shared object (paths compared with
// their links resolved).
bool isLoaded(const juce::File& binary)
{
    struct Search
    {
        std::string wanted;
        bool found;
    };
    const auto resolved = [](const char* path) {
        char* real = ::realpath(path, nullptr);
        const std::string result = real != nullptr ? real : "";
        std::free(real);
        return result;
    };
    Search search { resolved(binary.getFullPathName().toRawUTF8()), false };
    if (search.wanted.empty())
        return false;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* s = static_cast<Search*>(data);
            if (info->dlpi_name != nullptr && *info->dlpi_name != '\0')
            {
                char* real = ::realpath(info->dlpi_name, nullptr);
                if (real != nullptr && s->wanted == real)
                    s->found = true;
                std::free(real);
            }
            return 0;
        },
        &search);
    return search.found;
}

// The VST3 component behind a hosted instance (null for another format).
Steinberg::Vst::IComponent* vst3ComponentOf(juce::AudioPluginInstance& plugin)
{
    struct ComponentOf : juce::ExtensionsVisitor
    {
        void visitVST3Client(const VST3Client& client) override
        {
            component = static_cast<Steinberg::Vst::IComponent*>(client.getIComponentPtr());
        }
        Steinberg::Vst::IComponent* component = nullptr;
    } visitor;
    plugin.getExtensions(visitor);
    return visitor.component;
}

class PluginHostTest : public ::testing::TestWithParam<Format>
{
protected:
    void SetUp() override
    {
        formats.addDefaultFormats();
        for (auto* f : formats.getFormats())
            if (f->getName() == GetParam().name)
                format = f;
        ASSERT_NE(format, nullptr) << GetParam().name << " hosting is not built in";
        if (!isVst3())
            format->searchPathsForPlugins(juce::FileSearchPath(lv2Bundle().getParentDirectory().getFullPathName()), false);
        // juce::File normalises the build's bundle path, which has ".." in it.
        const juce::String identifier = isVst3() ? vst3Bundle().getFullPathName() : juce::String(QUAVEL_LV2_URI);
        juce::OwnedArray<juce::PluginDescription> found;
        format->findAllTypesForFile(found, identifier);
        ASSERT_EQ(found.size(), 1) << "plug-in not found: " << identifier;
        description = *found[0];
    }

    std::unique_ptr<juce::AudioPluginInstance> load(double rate, int block, bool prepare = true)
    {
        juce::String error;
        auto instance = formats.createPluginInstance(description, rate, block, error);
        EXPECT_NE(instance, nullptr) << error;
        if (instance != nullptr && prepare)
        {
            instance->setRateAndBufferSizeDetails(rate, block);
            instance->prepareToPlay(rate, block);
            // A plug-in reports changes (latency) through the message
            // thread, which a DAW keeps running.
            juce::MessageManager::getInstance()->runDispatchLoopUntil(100);
        }
        return instance;
    }

    // An LV2 plug-in reports its latency through a port that the host reads
    // after a run: process one silent block first, as a host does.
    static int latencyOf(juce::AudioPluginInstance& plugin, int block)
    {
        juce::AudioBuffer<float> silence(2, block);
        silence.clear();
        juce::MidiBuffer midi;
        plugin.processBlock(silence, midi);
        return plugin.getLatencySamples();
    }

    bool isVst3() const { return std::string(GetParam().name) == "VST3"; }

    juce::File bundle() const { return isVst3() ? vst3Bundle() : lv2Bundle(); }

    // The plug-in's shared object inside its bundle.
    juce::File binary() const
    {
        return isVst3() ? bundle().getChildFile("Contents/x86_64-linux/Quavel.so") : bundle().getChildFile("libQuavel.so");
    }

    // Runs both input channels (left = x, right = other) through the plug-in
    // in blocks of the given lengths (cycled); returns left and right out.
    static void run(juce::AudioPluginInstance& plugin, const std::vector<float>& x, const std::vector<float>& other,
                    const std::vector<int>& lengths, std::vector<float>& outLeft, std::vector<float>& outRight)
    {
        outLeft.assign(x.size(), 0.0f);
        outRight.assign(x.size(), 0.0f);
        juce::MidiBuffer midi;
        size_t pos = 0;
        for (size_t k = 0; pos < x.size(); ++k)
        {
            const int n = std::min<int>(lengths[k % lengths.size()], static_cast<int>(x.size() - pos));
            juce::AudioBuffer<float> buffer(2, n);
            std::copy(x.begin() + static_cast<long>(pos), x.begin() + static_cast<long>(pos) + n, buffer.getWritePointer(0));
            std::copy(other.begin() + static_cast<long>(pos), other.begin() + static_cast<long>(pos) + n,
                      buffer.getWritePointer(1));
            plugin.processBlock(buffer, midi);
            std::copy(buffer.getReadPointer(0), buffer.getReadPointer(0) + n, outLeft.begin() + static_cast<long>(pos));
            std::copy(buffer.getReadPointer(1), buffer.getReadPointer(1) + n, outRight.begin() + static_cast<long>(pos));
            pos += static_cast<size_t>(n);
        }
    }

    static std::vector<float> signal(int frames, double rate, double hz, float level)
    {
        std::vector<float> x(static_cast<size_t>(frames));
        for (int i = 0; i < frames; ++i)
        {
            const double t = i / rate;
            x[static_cast<size_t>(i)] = static_cast<float>(
                level * (0.6 + 0.4 * std::sin(2.0 * M_PI * 0.3 * t)) *
                (0.7 * std::sin(2.0 * M_PI * hz * t) + 0.3 * std::sin(2.0 * M_PI * 2.97 * hz * t)));
        }
        return x;
    }

    juce::AudioPluginFormatManager formats;
    juce::AudioPluginFormat* format = nullptr;
    juce::PluginDescription description;
};

TEST_P(PluginHostTest, IdentityAndLayouts)
{
    EXPECT_EQ(description.name, "Quavel");
    EXPECT_EQ(description.manufacturerName, "Kestrane");
    if (isVst3())
    {
        EXPECT_EQ(description.version, "1.0.7");
    }
    EXPECT_FALSE(description.isInstrument);

    // Layouts are asked before the plug-in is activated, as a host does.
    auto plugin = load(44100.0, 512, false);
    ASSERT_NE(plugin, nullptr);
    // The host loaded the bundle under test: a broken or misplaced bundle must
    // not pass on another copy of the plug-in in the host's default folders.
    EXPECT_TRUE(isLoaded(binary())) << binary().getFullPathName();
    EXPECT_EQ(plugin->getName(), "Quavel");
    EXPECT_TRUE(plugin->acceptsMidi());
    EXPECT_TRUE(plugin->producesMidi());

    if (!isVst3())
    {
        // One MIDI input and one MIDI output port: atom sequences that
        // carry MIDI events, one each way.
        const juce::String ttl = bundle().getChildFile("dsp.ttl").loadFileAsString();
        const auto ports = [&](const char* direction) {
            int count = 0;
            for (const auto& port : juce::StringArray::fromTokens(ttl, "[]", ""))
                count += port.contains(direction) && port.contains("atom:AtomPort") && port.contains("midi:MidiEvent")
                             ? 1
                             : 0;
            return count;
        };
        EXPECT_EQ(ports("lv2:InputPort"), 1) << ttl;
        EXPECT_EQ(ports("lv2:OutputPort"), 1) << ttl;
        // LV2 ports are fixed when the bundle is made: stereo in, stereo out.
        EXPECT_EQ(plugin->getTotalNumInputChannels(), 2);
        EXPECT_EQ(plugin->getTotalNumOutputChannels(), 2);
        return;
    }
    using Set = juce::AudioChannelSet;
    struct Case
    {
        Set in;
        Set out;
        bool accepted;
    };
    // One event bus each way, as the VST3 component lists them.
    Steinberg::Vst::IComponent* component = vst3ComponentOf(*plugin);
    ASSERT_NE(component, nullptr);
    for (const auto direction : { Steinberg::Vst::kInput, Steinberg::Vst::kOutput })
        EXPECT_EQ(component->getBusCount(Steinberg::Vst::kEvent, direction), 1) << direction;
    const Case cases[] = { { Set::mono(), Set::stereo(), true },
                           { Set::stereo(), Set::stereo(), true },
                           { Set::disabled(), Set::disabled(), true },
                           { Set::stereo(), Set::mono(), false } };
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(c.in);
        layout.outputBuses.add(c.out);
        EXPECT_EQ(plugin->checkBusesLayoutSupported(layout), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

TEST_P(PluginHostTest, LatencyAndInactiveRates)
{
    {
        auto plugin = load(44100.0, 512);
        ASSERT_NE(plugin, nullptr);
        EXPECT_EQ(latencyOf(*plugin, 512), 1024);
    }
    {
        // No engine configuration at 37800 Hz: active, half the left input
        // on both channels, no latency.
        auto plugin = load(37800.0, 512);
        ASSERT_NE(plugin, nullptr);
        EXPECT_EQ(latencyOf(*plugin, 512), 0);
        const auto x = signal(4096, 37800.0, 200.0, 0.5f);
        const auto other = signal(4096, 37800.0, 310.0, 0.3f);
        std::vector<float> l, r;
        run(*plugin, x, other, { 512 }, l, r);
        for (size_t i = 0; i < x.size(); ++i)
        {
            ASSERT_NEAR(l[i], 0.5f * x[i], 1e-7f) << i;
            ASSERT_NEAR(r[i], 0.5f * x[i], 1e-7f) << i;
        }
    }
    {
        // 16000 Hz is outside the active range: untouched, and a mono
        // input (the VST3's default) on both sides.
        auto plugin = load(16000.0, 512);
        ASSERT_NE(plugin, nullptr);
        EXPECT_EQ(latencyOf(*plugin, 512), 0);
        const auto x = signal(4096, 16000.0, 200.0, 0.5f);
        const auto other = signal(4096, 16000.0, 310.0, 0.3f);
        std::vector<float> l, r;
        run(*plugin, x, other, { 512 }, l, r);
        const bool monoInput = plugin->getTotalNumInputChannels() == 1;
        EXPECT_EQ(monoInput, isVst3());
        for (size_t i = 0; i < x.size(); ++i)
        {
            ASSERT_EQ(l[i], x[i]) << i;
            ASSERT_EQ(r[i], monoInput ? x[i] : other[i]) << i;
        }
    }
}

TEST_P(PluginHostTest, LongSessionInVaryingBlocksMatchesTheEngineHost)
{
    // 20 s in blocks of varying length must give what the engine host gives
    // for blocks of one size, and only the left input may count. Hosts never
    // exceed the prepared maximum, so the plug-in is prepared for 8192: more
    // than the engine accepts (0.1 s) and more than the processor's scratch.
    const double rate = 44100.0;
    auto plugin = load(rate, 8192);
    ASSERT_NE(plugin, nullptr);
    StoppedPlayHead playHead;
    plugin->setPlayHead(&playHead);
    const int latency = latencyOf(*plugin, 512);
    ASSERT_EQ(latency, 1024);

    // Low enough that the limiter stays idle; mastering is bypassed by
    // prepare.
    const int frames = static_cast<int>(20 * rate);
    const auto x = signal(frames, rate, 180.0, 0.2f);
    const auto other = signal(frames, rate, 523.0, 0.2f);
    std::vector<float> l, r;
    run(*plugin, x, other, { 1, 300, 512, 4096, 6000, 8192, 77 }, l, r);

    // The silent block that measured the latency went through first: the
    // reference starts with it too. The framework's LV2 host re-creates the
    // plug-in on prepare and restores the state it saved from the first
    // instance, so the LV2 reference starts from restored settings.
    std::vector<float> padded(512, 0.0f);
    padded.insert(padded.end(), x.begin(), x.end());
    std::vector<float> expectedRight;
    auto expected = referenceOutput(quavelLogFile(quavelDataFolder()),
                                    44100, 512, padded, &expectedRight, true, !isVst3());
    expected.erase(expected.begin(), expected.begin() + 512);
    expectedRight.erase(expectedRight.begin(), expectedRight.begin() + 512);

    size_t worstAt = 0;
    float worst = 0.0f;
    for (size_t i = 0; i < l.size(); ++i)
        if (std::abs(l[i] - expected[i]) > worst)
        {
            worst = std::abs(l[i] - expected[i]);
            worstAt = i;
        }
    size_t firstBad = l.size();
    for (size_t i = 0; i < l.size() && firstBad == l.size(); ++i)
        if (std::abs(l[i] - expected[i]) > 1e-4f)
            firstBad = i;
    EXPECT_LT(worst, 1e-4f) << "worst at sample " << worstAt << ", first at " << firstBad;
    float worstRight = 0.0f;
    for (size_t i = 0; i < r.size(); ++i)
        worstRight = std::max(worstRight, std::abs(r[i] - expectedRight[i]));
    EXPECT_LT(worstRight, 1e-4f);
}

TEST_P(PluginHostTest, OutputLinesUpWithTheInputAtTheReportedLatency)
{
    auto plugin = load(44100.0, 512);
    ASSERT_NE(plugin, nullptr);
    const int latency = latencyOf(*plugin, 512);
    const auto x = bandNoise(22050, 44100.0, 0.2f);
    std::vector<float> l, r;
    run(*plugin, x, x, { 300, 512, 77 }, l, r);
    EXPECT_EQ(bestLag(x, l, 2048), latency);
}

// A VST3 host keeps a plug-in's state as the framework's XML wrapper around
// the component's own bytes: these two turn a document into that wrapper and
// back, so the test deals in the plug-in's documents.
juce::MemoryBlock wrapVst3State(const std::string& document)
{
    juce::XmlElement state("VST3PluginState");
    state.createNewChildElement("IComponent")
        ->addTextElement(juce::MemoryBlock(document.data(), document.size()).toBase64Encoding());
    juce::MemoryBlock out;
    juce::AudioProcessor::copyXmlToBinary(state, out);
    return out;
}

std::string vst3Document(juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock block;
    plugin.getStateInformation(block);
    const auto xml = juce::AudioProcessor::getXmlFromBinary(block.getData(), static_cast<int>(block.getSize()));
    if (xml == nullptr || xml->getChildByName("IComponent") == nullptr)
        return {};
    juce::MemoryBlock component;
    if (!component.fromBase64Encoding(xml->getChildByName("IComponent")->getAllSubText()))
        return {};
    // The plug-in wrapper appends its own private data after our bytes.
    const std::string bytes = component.toString().toStdString();
    const auto privateData = bytes.find("JUCEPrivateData");
    return privateData == std::string::npos ? bytes : bytes.substr(0, privateData);
}

TEST_P(PluginHostTest, BuiltinPresetStateSurvivesTheRoundTripToAFreshInstance)
{
    if (!isVst3())
        GTEST_SKIP() << "the round trip goes through the VST3 host's state wrapper";
    const juce::File log = quavelLogFile(quavelDataFolder());
    for (int item = 1; item <= kBuiltinPresetCount; ++item)
    {
        const BuiltinPreset* preset = builtinPresetByItem(item);
        ASSERT_NE(preset, nullptr);
        SCOPED_TRACE(preset->displayName);

        // What the engine host itself writes after reading the preset as a
        // host state: the plug-in must answer the same document, with its
        // bypass (off) in it.
        EngineHost reference(log);
        reference.init(44100, 512);
        reference.receiveHostState(preset->text.data(), preset->text.size());
        const std::string expected = reference.stateDocument(0);
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(nlohmann::json::parse(expected).at("numVoices"),
                  nlohmann::json::parse(preset->text).at("numVoices"));

        auto a = load(44100.0, 512);
        ASSERT_NE(a, nullptr);
        const juce::MemoryBlock presetState = wrapVst3State(preset->text);
        a->setStateInformation(presetState.getData(), static_cast<int>(presetState.getSize()));
        const std::string saved = vst3Document(*a);
        EXPECT_EQ(saved, expected);

        // A fresh instance receives the state before it is prepared, as a
        // DAW reopening a session does.
        auto b = load(44100.0, 512, false);
        ASSERT_NE(b, nullptr);
        const juce::MemoryBlock savedState = wrapVst3State(saved);
        b->setStateInformation(savedState.getData(), static_cast<int>(savedState.getSize()));
        b->setRateAndBufferSizeDetails(44100.0, 512);
        b->prepareToPlay(44100.0, 512);
        juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
        EXPECT_EQ(vst3Document(*b), saved);
    }
}

TEST_P(PluginHostTest, BundleCarriesTheFactoryPresets)
{
    // The binary inside the bundle, and the folder it must find from there.
    ASSERT_TRUE(binary().existsAsFile()) << binary().getFullPathName();
    const juce::File folder = factoryPresetFolderFor(binary());
    EXPECT_EQ(folder, bundle().getChildFile("Contents/Resources/quavel"));

    const auto shipped = juce::File(QUAVEL_RESOURCES_DIR).getChildFile("presets").findChildFiles(
        juce::File::findFiles, false, "*.json");
    ASSERT_EQ(shipped.size(), 37);
    for (const auto& source : shipped)
    {
        const juce::File installed = folder.getChildFile(source.getFileName());
        EXPECT_TRUE(installed.existsAsFile()) << installed.getFullPathName();
        EXPECT_TRUE(installed.hasIdenticalContentTo(source)) << installed.getFullPathName();
    }
}

// The name of the one program, read the way a VST3 validator scans it: the
// component's unit information and its program list.
juce::String vst3ProgramName(juce::AudioPluginInstance& plugin, int* programs)
{
    using namespace Steinberg;
    struct ComponentOf : juce::ExtensionsVisitor
    {
        void visitVST3Client(const VST3Client& client) override
        {
            component = static_cast<Vst::IComponent*>(client.getIComponentPtr());
        }
        Vst::IComponent* component = nullptr;
    } visitor;
    plugin.getExtensions(visitor);
    Vst::IComponent* component = visitor.component;
    Vst::IUnitInfo* units = nullptr;
    if (component == nullptr ||
        component->queryInterface(Vst::IUnitInfo::iid, reinterpret_cast<void**>(&units)) != kResultOk ||
        units == nullptr)
        return "(no unit information)";
    juce::String name = "(no program list)";
    Vst::ProgramListInfo list {};
    if (units->getProgramListCount() == 1 && units->getProgramListInfo(0, list) == kResultOk)
    {
        *programs = list.programCount;
        Vst::String128 text {};
        if (units->getProgramName(list.id, 0, text) == kResultOk)
        {
            name.clear();
            for (int i = 0; i < 128 && text[i] != 0; ++i)
                name += static_cast<juce::juce_wchar>(text[i]);
        }
    }
    units->release();
    return name;
}

TEST_P(PluginHostTest, TheOneProgramIsNamed)
{
    // "Default" before any preset; the current preset's name once there is
    // one (the host restores a state whose simple-page choice is item 2).
    auto plugin = load(44100.0, 512);
    ASSERT_NE(plugin, nullptr);
    if (!isVst3())
    {
        // An LV2 host reads the program from the bundle's preset.
        ASSERT_EQ(plugin->getNumPrograms(), 1);
        EXPECT_EQ(plugin->getProgramName(0), "Default");
        return;
    }
    int programs = 0;
    EXPECT_EQ(vst3ProgramName(*plugin, &programs), "Default");
    EXPECT_EQ(programs, 1);

    auto doc = nlohmann::json::parse(builtinPresetByItem(2)->text);
    doc["presetSelectionIndex"] = 1;
    const juce::MemoryBlock state = wrapVst3State(doc.dump());
    plugin->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    EXPECT_EQ(vst3ProgramName(*plugin, &programs), "Natural Tune");
}

TEST_P(PluginHostTest, LV2BundleNamesItsPresetAndMaker)
{
    if (isVst3())
        GTEST_SKIP() << "the LV2 bundle's description files";
    const juce::String manifest = bundle().getChildFile("manifest.ttl").loadFileAsString();
    const juce::String plugin = bundle().getChildFile("dsp.ttl").loadFileAsString();
    ASSERT_TRUE(manifest.contains("a pset:Preset"));
    EXPECT_TRUE(manifest.contains("rdfs:label \"Default\" ;"));
    EXPECT_FALSE(manifest.contains("rdfs:label \"\""));
    ASSERT_TRUE(plugin.contains("doap:maintainer"));
    EXPECT_TRUE(plugin.contains("foaf:homepage <https://kestrane.audio> ;"));
    EXPECT_TRUE(plugin.contains("foaf:mbox <mailto:support@kestrane.audio> ;"));
    // An empty address would point at the description file itself.
    for (const auto* file : { &manifest, &plugin })
        EXPECT_FALSE(file->contains("<>"));
}

// Notes reach the plug-in through the format's MIDI input: with MIDI Mode on
// target notes, an A3 held under a C moves to C; without the note, or with
// the mode off, the same events leave the sound as it was. The sung A3 comes
// back through the format's MIDI output, and the input's note does not.
TEST_P(PluginHostTest, MidiNotesReachTheEngine)
{
    constexpr int kBlock = 512;
    std::vector<int> sentNotes;
    const auto render = [&](float modeValue, bool withNote) {
        auto plugin = load(44100.0, kBlock);
        std::vector<float> out;
        if (plugin == nullptr)
            return out;
        for (auto* parameter : plugin->getParameters())
            if (parameter->getName(64) == "MIDI Mode")
                parameter->setValueNotifyingHost(modeValue);
        juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
        const std::vector<float> x = signal(44100, 44100.0, 220.0, 0.3f);
        for (size_t pos = 0; pos + kBlock <= x.size(); pos += kBlock)
        {
            juce::AudioBuffer<float> buffer(2, kBlock);
            for (int c = 0; c < 2; ++c)
                std::copy(x.begin() + static_cast<long>(pos), x.begin() + static_cast<long>(pos) + kBlock,
                          buffer.getWritePointer(c));
            juce::MidiBuffer midi;
            if (withNote && pos == 0)
                midi.addEvent(juce::MidiMessage::noteOn(1, 60, 0.8f), 100);
            plugin->processBlock(buffer, midi);
            for (const auto metadata : midi)
                if (metadata.getMessage().isNoteOn())
                    sentNotes.push_back(metadata.getMessage().getNoteNumber());
            out.insert(out.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + kBlock);
        }
        return out;
    };
    const std::vector<float> plain = render(0.5f, false);
    EXPECT_EQ(sentNotes, std::vector<int>({ 57 }));
    sentNotes.clear();
    const std::vector<float> targeted = render(0.5f, true);
    EXPECT_EQ(sentNotes, std::vector<int>({ 57 }));
    const std::vector<float> off = render(0.0f, true);
    ASSERT_FALSE(plain.empty());
    ASSERT_EQ(plain.size(), targeted.size());
    double difference = 0.0, offDifference = 0.0;
    for (size_t i = 0; i < plain.size(); ++i)
    {
        ASSERT_TRUE(std::isfinite(targeted[i])) << i;
        difference = std::max(difference, static_cast<double>(std::fabs(targeted[i] - plain[i])));
        offDifference = std::max(offDifference, static_cast<double>(std::fabs(off[i] - plain[i])));
    }
    EXPECT_GT(difference, 0.01);
    EXPECT_EQ(offDifference, 0.0);
}

TEST_P(PluginHostTest, ParametersTheHostSees)
{
    // Ids are stable: VST3 hosts see the framework's hash of each id (top bit
    // clear), LV2 hosts the id under the plug-in's URI.
    struct Expected
    {
        const char* name;
        const char* id;
        float defaultValue; // normalised
        int steps;
        const char* lastText; // the text at the top of the range
        bool automatable;     // Low Latency is a session setting
    };
    const Expected expected[] = {
        { "Correction Strength", "correctionStrength", 0.9f, 0, nullptr, true },
        { "Key", "key", 0.0f, 12, "B", true },
        { "Scale", "scale", 0.0f, 9, "Just intonation", true },
        { "Mastering", "mastering", 0.0f, 2, nullptr, true },
        { "MIDI Mode", "midiMode", 0.0f, 3, "Harmony", true },
        { "Low Latency", "lowLatency", 0.0f, 2, nullptr, false },
        { "Bypass", "bypass", 0.0f, 2, nullptr, true },
    };
    auto plugin = load(44100.0, 512);
    ASSERT_NE(plugin, nullptr);
    const auto& parameters = plugin->getParameters();
    for (auto* parameter : parameters)
    {
        const auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*>(parameter);
        std::printf("%s parameter: \"%s\" id %s default %.3f steps %d automatable %d\n", GetParam().name,
                    parameter->getName(64).toRawUTF8(), hosted != nullptr ? hosted->getParameterID().toRawUTF8() : "?",
                    static_cast<double>(parameter->getDefaultValue()), parameter->getNumSteps(),
                    parameter->isAutomatable() ? 1 : 0);
    }
    // One of each. An LV2 host has one more: the port a host bypasses with
    // (lv2:enabled), which the framework's wrapper turns into our Bypass
    // before every block.
    ASSERT_EQ(parameters.size(), static_cast<int>(std::size(expected)) + (isVst3() ? 0 : 1));
    const auto idOf = [](juce::AudioProcessorParameter* parameter) {
        const auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*>(parameter);
        return hosted != nullptr ? hosted->getParameterID() : juce::String();
    };
    if (!isVst3())
    {
        int enabledPorts = 0;
        for (auto* parameter : parameters)
            enabledPorts += idOf(parameter) == "sym:enabled" ? 1 : 0;
        EXPECT_EQ(enabledPorts, 1);
    }
    for (const Expected& e : expected)
    {
        SCOPED_TRACE(e.name);
        const juce::String id = isVst3()
                                    ? juce::String(static_cast<juce::uint32>(juce::String(e.id).hashCode()) & 0x7fffffffu)
                                    : juce::String("des:" QUAVEL_LV2_URI ":") + e.id;
        juce::AudioProcessorParameter* parameter = nullptr;
        for (auto* candidate : parameters)
            if (idOf(candidate) == id)
                parameter = candidate;
        ASSERT_NE(parameter, nullptr) << id;
        EXPECT_EQ(parameter->getName(64), e.name);
        EXPECT_NEAR(parameter->getDefaultValue(), e.defaultValue, 1e-6f);
        EXPECT_NEAR(parameter->getValue(), e.defaultValue, 1e-6f);
        if (e.steps > 0)
        {
            EXPECT_EQ(parameter->getNumSteps(), e.steps);
        }
        if (e.lastText != nullptr)
        {
            EXPECT_EQ(parameter->getText(1.0f, 64), e.lastText);
        }
        // A VST3 host reads the flag; the LV2 bundle carries none.
        if (isVst3() || e.automatable)
        {
            EXPECT_EQ(parameter->isAutomatable(), e.automatable);
        }
    }
    if (isVst3())
    {
        // The host's own bypass switch is ours (kIsBypass).
        ASSERT_NE(plugin->getBypassParameter(), nullptr);
        EXPECT_EQ(plugin->getBypassParameter()->getName(64), "Bypass");
    }
    else
    {
        // The TTL a host reads names them.
        const juce::String ttl = juce::File(QUAVEL_LV2_BUNDLE).getChildFile("dsp.ttl").loadFileAsString();
        for (const Expected& e : expected)
            EXPECT_TRUE(ttl.contains(juce::String("\"") + e.name + "\"")) << e.name;
    }
}

// A desktop session's window manager creates the window-manager atoms
// (WM_PROTOCOLS and the like) that a window's properties are set with; a
// bare Xvfb has none, and setting a property with a missing atom is a fatal
// X error in a process without an error handler (a test host, unlike a DAW).
// Creates them on the display and keeps that connection open, so the server
// keeps them. False when no display can be opened.
bool desktopSessionAtoms()
{
    using OpenDisplay = void* (*) (const char*);
    using InternAtom = unsigned long (*) (void*, const char*, int);
    static void* display = nullptr;
    if (display != nullptr)
        return true;
    void* xlib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (xlib == nullptr)
        return false;
    const auto openDisplay = reinterpret_cast<OpenDisplay>(dlsym(xlib, "XOpenDisplay"));
    const auto internAtom = reinterpret_cast<InternAtom>(dlsym(xlib, "XInternAtom"));
    if (openDisplay == nullptr || internAtom == nullptr || (display = openDisplay(nullptr)) == nullptr)
        return false;
    for (const char* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                              "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN" })
        internAtom(display, name, 0);
    return true;
}

TEST_P(PluginHostTest, EditorOpensAtTheSimplePageSizeWithItsMenuStrip)
{
    if (!desktopSessionAtoms())
        GTEST_SKIP() << "no display (make test runs this under Xvfb)";
    auto plugin = load(44100.0, 512);
    ASSERT_NE(plugin, nullptr);
    ASSERT_TRUE(plugin->hasEditor());
    const std::string before = isVst3() ? vst3Document(*plugin) : std::string();

    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round);
        std::unique_ptr<juce::AudioProcessorEditor> editor(plugin->createEditorIfNeeded());
        ASSERT_NE(editor, nullptr);
        // On screen, as a host shows it: the plug-in's window sizes the
        // host's.
        editor->setVisible(true);
        editor->addToDesktop(juce::ComponentPeer::windowHasTitleBar);
        juce::MessageManager::getInstance()->runDispatchLoopUntil(300);
        EXPECT_EQ(editor->getWidth(), PluginEditor::kSimpleWidth);
        EXPECT_EQ(editor->getHeight(), PluginEditor::kSimpleHeight + PluginEditor::kMenuBarHeight);
        editor.reset();
        juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    }

    // Opening the window changed nothing the host saves.
    if (isVst3())
    {
        EXPECT_EQ(vst3Document(*plugin), before);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, PluginHostTest, ::testing::ValuesIn(kFormats),
                         [](const ::testing::TestParamInfo<Format>& info) { return std::string(info.param.name); });
} // namespace
