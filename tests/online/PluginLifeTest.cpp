// Whole plug-in lives against a server on 127.0.0.1: with the settings as
// they come out of the box nothing is sent at all; with every address
// configured the server sees exactly the expected requests, in order.
#include <chrono>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>
#include <nlohmann/json.hpp>

#include "FakeUpdateSeams.h"
#include "LoopbackServer.h"
#include "OnlineTestSupport.h"
#include "editor/PluginEditor.h"
#include "online/UpdateAlert.h"
#include "plugin/DataFolder.h"
#include "plugin/QuavelAudioProcessor.h"

namespace
{
// The plug-in's own window, open for the whole life, with the update box and
// the browser replaced by recorders.
struct OpenEditor
{
    // The editor is built before the body runs; setUpdateSeams takes ownership of the fakes, so
    // only a raw pointer to the dialog is kept.
    explicit OpenEditor(QuavelAudioProcessor& p) : editor(p)
    {
        auto fakeDialog = std::make_unique<FakeDialog>();
        // The pointer stays valid exactly as long as editor, that is, for the life of this
        // OpenEditor.
        dialog = fakeDialog.get();
        editor.setUpdateSeams(std::move(fakeDialog), std::make_unique<FakeBrowser>());
    }
    PluginEditor editor;
    FakeDialog* dialog = nullptr;
};

void pumpMessages(int ms)
{
    // Runs the message loop on this thread so that posted callbacks, such as bus messages, get
    // delivered.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(ms);
}

class PluginLife : public ::testing::Test
{
protected:
    // The real data folder is used: tests write the actual settings file there, and TearDown
    // deletes it.
    const juce::File data = quavelDataFolder();
    const juce::File settingsFile = quavelSettingsFile(data);

    // Only the settings file is removed; the log file written there is left behind.
    void TearDown() override { settingsFile.deleteFile(); }

    void writeSettings(const nlohmann::json& document)
    {
        // The folder may not exist yet, and replaceWithText needs it.
        data.createDirectory();
        settingsFile.replaceWithText(document.dump());
    }

    // What a session in a DAW does with the plug-in between creating and
    // destroying it: prepare (again with the same configuration, then a new
    // one), a preset and a scale chosen in the window, a stretch of playback.
    static void session(QuavelAudioProcessor& processor, OpenEditor& window)
    {
        // The configured test expects exactly one sr_bufsize event per distinct configuration:
        // 44100_512 once despite two calls, then 48000_256.
        processor.prepareToPlay(44100.0, 512);
        processor.prepareToPlay(44100.0, 512);
        processor.prepareToPlay(48000.0, 256);
        pumpMessages(50);
        // Synchronous notification runs the change handlers now; the configured test expects id 2
        // to report preset "Natural%20Tune" and scale "scale_minor".
        window.editor.getSimplePage().getPresetCombo().setSelectedId(2, juce::sendNotificationSync);
        window.editor.getSimplePage().getScaleCombo().setSelectedId(2, juce::sendNotificationSync);
        juce::AudioBuffer<float> buffer(2, 256);
        buffer.clear();
        juce::MidiBuffer midi;
        // Twenty silent stereo blocks of 256 samples, with no MIDI.
        for (int i = 0; i < 20; ++i)
            processor.processBlock(buffer, midi);
        // Gives work posted by the session time to be delivered before the caller checks the
        // results.
        pumpMessages(100);
    }
};

TEST_F(PluginLife, OutOfTheBoxNothingIsSent)
{
    // The default responder answers every request with 200 and an empty body; nothing should reach
    // it.
    LoopbackServer server;
    struct Case
    {
        const char* name;
        std::optional<nlohmann::json> settings;
    };
    const Case cases[] = {
        { "no settings file", std::nullopt },
        { "settings of an earlier version", nlohmann::json { { "randomMachineId", "123" }, { "openPath", "/tmp" } } },
        // A collector alone is not enough: without a property id no event is built.
        { "collector without property id", nlohmann::json { { "analyticsCollectorUrl", server.address() } } },
        { "empty addresses", nlohmann::json { { "analyticsCollectorUrl", "" }, { "analyticsPropertyId", "" },
                                              { "updateDocumentUrl", "" } } },
    };
    // Each case runs a complete plug-in life against a freshly written settings file, or with no
    // file at all.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        settingsFile.deleteFile();
        if (c.settings)
            writeSettings(*c.settings);
        {
            // The inner scope destroys the editor and processor before the log is read, so
            // teardown is part of what is checked.
            auto processor = std::make_unique<QuavelAudioProcessor>();
            OpenEditor window(*processor);
            session(*processor, window);
            // The HTTP client must have nothing pending at the end of the session.
            EXPECT_EQ(processor->appServices().httpClient().pendingCount(), 0);
            EXPECT_TRUE(window.dialog->shown.empty());
        }
        const juce::String log = quavelLogFile(data).loadFileAsString();
        EXPECT_FALSE(log.contains("Unable to send request"));
        EXPECT_FALSE(log.contains("refused"));
    }
    // A 700 ms grace period after all cases catches late requests; the wait must time out with
    // none seen.
    EXPECT_FALSE(server.waitForRequests(1, 700));
}

TEST_F(PluginLife, ConfiguredLifeSendsTheExpectedRequestsInOrder)
{
    // Its buildNum of 11 is above the plug-in's own 10 (reported in the appInfo event), which is
    // why the box is shown.
    const nlohmann::json updateDocument = { { "buildNum", 11 },
                                            { "version", "1.1.0" },
                                            { "updateNotes", "Smoother glides." },
                                            { "updateUrl", "https://kestrane.audio/quavel/download" } };
    // The GET is the update document; every POST usage event gets an empty 200.
    LoopbackServer server([&](const SeenRequest& r) {
        return r.method == "GET" ? Reply::with(200, updateDocument.dump()) : Reply::with(200, "");
    });
    writeSettings({ { "randomMachineId", "31337" },
                    { "analyticsCollectorUrl", server.address() },
                    { "analyticsPropertyId", "UA-TEST-1" },
                    { "updateDocumentUrl", server.address("/plugin_update_doc.json") } });

    std::vector<juce::String> shown;
    {
        auto processor = std::make_unique<QuavelAudioProcessor>();
        OpenEditor window(*processor);
        // The update document request comes first, before the session starts.
        ASSERT_TRUE(server.waitForRequests(1, 10000));
        // The update answer reaches the open editor through the bus.
        ASSERT_TRUE(waitUntil(
            [&] {
                // The answer arrives on the HTTP thread and reaches the editor only when the
                // message loop runs, so the loop is pumped inside the condition.
                pumpMessages(20);
                return !window.dialog->shown.empty();
            },
            10000));
        session(*processor, window);
        // 12 is the six expectedStart entries plus the six expectedRest entries.
        ASSERT_TRUE(server.waitForRequests(12, 10000));
        // Waiting for the client to drain means no request can still arrive after the list is
        // read.
        ASSERT_TRUE(waitUntil([&] { return processor->appServices().httpClient().pendingCount() == 0; }, 10000));
        // The list is copied out because dialog belongs to the editor, which is destroyed at the
        // end of this scope.
        shown = window.dialog->shown;
    }

    // cid comes from the randomMachineId in the settings, and tid from analyticsPropertyId.
    const std::string hit = "/collect?v=1&tid=UA-TEST-1&aip=1&t=event&cid=31337";
    // These entries are matched as prefixes, because their el values depend on the machine the
    // test runs on.
    const std::vector<std::string> expectedStart = {
        "GET /plugin_update_doc.json",
        "POST " + hit + "&ec=system&ea=osType&el=",
        "POST " + hit + "&ec=system&ea=userLanguage&el=",
        "POST " + hit + "&ec=system&ea=userRegion&el=",
        "POST " + hit + "&ec=system&ea=deviceDescription&el=",
        "POST " + hit + "&ec=system&ea=hostName&el=",
    };
    // These entries are matched exactly; the space in the preset name arrives percent-encoded.
    const std::vector<std::string> expectedRest = {
        "POST " + hit + "&ec=appInfo&ea=buildNum&el=10",
        "POST " + hit + "&ec=system&ea=wrapper&el=Undefined",
        "POST " + hit + "&ec=audio&ea=sr_bufsize&el=44100_512",
        "POST " + hit + "&ec=audio&ea=sr_bufsize&el=48000_256",
        "POST " + hit + "&ec=userAction&ea=preset&el=Natural%20Tune",
        "POST " + hit + "&ec=userAction&ea=scale&el=scale_minor",
    };
    const auto seen = server.requests();
    std::cout << "[ requests ] configured life:\n";
    for (const auto& r : seen)
        std::cout << "  " << r.method << " " << r.target << "\n";
    // This is an assertion so that the indexing below stays in range.
    ASSERT_EQ(seen.size(), expectedStart.size() + expectedRest.size());
    for (size_t i = 0; i < expectedStart.size(); ++i)
        EXPECT_EQ((seen[i].method + " " + seen[i].target).rfind(expectedStart[i], 0), 0u) << i;
    for (size_t i = 0; i < expectedRest.size(); ++i)
    {
        const auto& r = seen[expectedStart.size() + i];
        EXPECT_EQ(r.method + " " + r.target, expectedRest[i]);
    }
    // The box joins the version and the notes with CRLF.
    EXPECT_EQ(shown, std::vector<juce::String> { "Version: 1.1.0\r\nNotes: Smoother glides." });
}

TEST_F(PluginLife, DestroyedQuicklyWhileTheUpdateCheckHangs)
{
    // Every request is accepted and recorded but never answered until the server stops.
    LoopbackServer server([](const SeenRequest&) { return Reply::hanging(); });
    writeSettings({ { "updateDocumentUrl", server.address("/plugin_update_doc.json") } });
    auto processor = std::make_unique<QuavelAudioProcessor>();
    processor->prepareToPlay(44100.0, 512);
    // The update check has reached the server and is now stuck waiting for its answer.
    ASSERT_TRUE(server.waitForRequests(1, 10000));

    const auto start = std::chrono::steady_clock::now();
    // Only destruction is timed; it must not wait for the hanging reply, and the bound is 10 s.
    processor.reset();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    std::cout << "[ measured ] plug-in destroyed " << ms.count() << " ms after its update check hung\n";
    EXPECT_LT(ms.count(), 10000);
}
} // namespace
