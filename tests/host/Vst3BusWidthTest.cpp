// Drives the built VST3 bundle through the plain VST3 interfaces, the way
// Ardour 7 does, instead of through the framework's hosting (which always
// negotiates a consistent layout and so cannot show the fault below).
//
// Ardour reads the input bus's width once, connects as many of the track's
// channels as that width allows, sets a layout of the connected width, and
// then hands over a buffer per channel of the width it first read. With a
// plug-in whose default input is wider than a mono track, the layout and the
// buffers disagree, and the plug-in's wrapper passes silence to the engine.
#define INIT_CLASS_IID
#include <pluginterfaces/base/funknown.cpp>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace Steinberg;

namespace
{
constexpr double kRate = 44100.0;
constexpr int kBlock = 1024;

const std::string kModule = std::string(QUAVEL_VST3_BUNDLE) + "/Contents/x86_64-linux/Quavel.so";

// Releases a plug-in interface when the test ends.
template <typename Interface>
struct Held
{
    Interface* p = nullptr;
    ~Held()
    {
        if (p != nullptr)
            p->release();
    }
    Interface* operator->() const { return p; }
};

class Vst3BusWidthTest : public ::testing::TestWithParam<int>
{
protected:
    void SetUp() override
    {
        module = dlopen(kModule.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module, nullptr) << dlerror();
        using Entry = bool (*)(void*);
        if (auto entry = reinterpret_cast<Entry>(dlsym(module, "ModuleEntry")))
            ASSERT_TRUE(entry(module));
        using GetFactory = IPluginFactory* (*)();
        auto getFactory = reinterpret_cast<GetFactory>(dlsym(module, "GetPluginFactory"));
        ASSERT_NE(getFactory, nullptr);
        factory.p = getFactory();
        ASSERT_NE(factory.p, nullptr);
    }

    void TearDown() override
    {
        if (factory.p != nullptr)
        {
            factory.p->release();
            factory.p = nullptr;
        }
        if (module == nullptr)
            return;
        using Exit = bool (*)();
        if (auto exitModule = reinterpret_cast<Exit>(dlsym(module, "ModuleExit")))
            exitModule();
        dlclose(module);
    }

    // The audio processor class of the factory, created as a component.
    Vst::IComponent* createComponent()
    {
        for (int32 i = 0; i < factory->countClasses(); ++i)
        {
            PClassInfo info{};
            if (factory->getClassInfo(i, &info) != kResultOk)
                continue;
            if (std::strcmp(info.category, kVstAudioEffectClass) != 0)
                continue;
            void* object = nullptr;
            if (factory->createInstance(info.cid, Vst::IComponent::iid, &object) == kResultOk)
                return static_cast<Vst::IComponent*>(object);
        }
        return nullptr;
    }

    void* module = nullptr;
    Held<IPluginFactory> factory;
};

// A track of the given width, as Ardour connects it.
TEST_P(Vst3BusWidthTest, ATrackConnectedAsArdourDoesReachesTheEngine)
{
    const int trackChannels = GetParam();
    Held<Vst::IComponent> component;
    component.p = createComponent();
    ASSERT_NE(component.p, nullptr);
    ASSERT_EQ(component->initialize(nullptr), kResultOk);

    Held<Vst::IAudioProcessor> processor;
    ASSERT_EQ(component->queryInterface(Vst::IAudioProcessor::iid, reinterpret_cast<void**>(&processor.p)),
              kResultOk);

    Vst::BusInfo inputBus{};
    ASSERT_EQ(component->getBusInfo(Vst::kAudio, Vst::kInput, 0, inputBus), kResultOk);
    const int firstWidth = inputBus.channelCount;
    ASSERT_GE(firstWidth, 1);

    const int connected = std::min(trackChannels, firstWidth);
    Vst::SpeakerArrangement in = connected == 1 ? Vst::SpeakerArr::kMono : Vst::SpeakerArr::kStereo;
    Vst::SpeakerArrangement out = Vst::SpeakerArr::kStereo;
    ASSERT_EQ(processor->setBusArrangements(&in, 1, &out, 1), kResultTrue);
    component->activateBus(Vst::kAudio, Vst::kInput, 0, true);
    component->activateBus(Vst::kAudio, Vst::kOutput, 0, true);
    if (component->getBusCount(Vst::kEvent, Vst::kInput) > 0)
        component->activateBus(Vst::kEvent, Vst::kInput, 0, true);

    Vst::ProcessSetup setup{ Vst::kRealtime, Vst::kSample32, kBlock, kRate };
    ASSERT_EQ(processor->setupProcessing(setup), kResultOk);
    ASSERT_EQ(component->setActive(true), kResultOk);
    processor->setProcessing(true);

    // A buffer per channel of the width read first; the track's channels
    // carry a 220 Hz tone, the rest silence.
    std::vector<std::vector<float>> inputs(static_cast<size_t>(firstWidth), std::vector<float>(kBlock, 0.0f));
    std::vector<std::vector<float>> outputs(2, std::vector<float>(kBlock, 0.0f));
    std::vector<float*> inputPointers, outputPointers;
    for (auto& channel : inputs)
        inputPointers.push_back(channel.data());
    for (auto& channel : outputs)
        outputPointers.push_back(channel.data());

    Vst::AudioBusBuffers inputBuffers{};
    inputBuffers.numChannels = firstWidth;
    inputBuffers.channelBuffers32 = inputPointers.data();
    Vst::AudioBusBuffers outputBuffers{};
    outputBuffers.numChannels = 2;
    outputBuffers.channelBuffers32 = outputPointers.data();

    Vst::ProcessData data{};
    data.processMode = Vst::kRealtime;
    data.symbolicSampleSize = Vst::kSample32;
    data.numSamples = kBlock;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &inputBuffers;
    data.outputs = &outputBuffers;

    // One second: the voice comes out after the latency and the engine's attack.
    float peak = 0.0f;
    const double step = 2.0 * M_PI * 220.0 / kRate;
    for (int block = 0, sample = 0; block < 43; ++block)
    {
        for (int i = 0; i < kBlock; ++i, ++sample)
            for (int c = 0; c < connected; ++c)
                inputs[static_cast<size_t>(c)][static_cast<size_t>(i)] =
                    0.5f * static_cast<float>(std::sin(step * sample));
        ASSERT_EQ(processor->process(data), kResultOk);
        for (const auto& channel : outputs)
            for (float value : channel)
                peak = std::max(peak, std::fabs(value));
    }
    processor->setProcessing(false);
    component->setActive(false);
    component->terminate();

    EXPECT_GT(peak, 0.05f) << "input bus read as " << firstWidth << " channels, " << connected
                           << " connected: the engine got silence";
}

INSTANTIATE_TEST_SUITE_P(TrackWidths, Vst3BusWidthTest, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == 1 ? std::string("Mono") : std::string("Stereo");
                         });
} // namespace
