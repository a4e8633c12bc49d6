// The standalone app's "no audio device" line: shown above the pages while
// the app reports no open device, with a button that opens the app's audio
// settings; hidden once a device opens, and never shown in a plug-in host
// (no link).
#include <memory>

#include <gtest/gtest.h>

#include "EditorTestSupport.h"
#include "tests/plugin/TestSupport.h"

namespace
{
class AudioDeviceBannerTest : public ::testing::Test
{
protected:
    void TearDown() override { setStandaloneAudioLink({}); }

    std::unique_ptr<PluginEditor> open()
    {
        return std::make_unique<PluginEditor>(*processor, std::make_unique<RecordingDialogs>(), juce::File());
    }

    ScratchFolder scratch;
    // Without a device the app never prepares the plug-in.
    std::unique_ptr<QuavelAudioProcessor> processor = makePreparedProcessor(0.0);
    bool deviceOpen = false;
    int settingsShown = 0;
};
} // namespace

TEST_F(AudioDeviceBannerTest, SaysSoWhileNoDeviceIsOpenAndOpensTheSettings)
{
    setStandaloneAudioLink({ [this] { return deviceOpen; }, [this] { ++settingsShown; } });
    const auto editor = open();
    AudioDeviceBanner& banner = editor->getDeviceBanner();
    ASSERT_TRUE(banner.isVisible());
    EXPECT_EQ(banner.getBounds(),
              juce::Rectangle<int>(0, PluginEditor::kMenuBarHeight, editor->getWidth(), AudioDeviceBanner::kHeight));
    // The page moves down under it.
    EXPECT_EQ(editor->getSimplePage().getY(), PluginEditor::kMenuBarHeight + AudioDeviceBanner::kHeight);
    EXPECT_TRUE(banner.getMessage().getText().contains("No audio device"));

    banner.getSettingsButton().triggerClick();
    pumpMessages();
    EXPECT_EQ(settingsShown, 1);

    // A device opened in the settings: the line goes and the page takes the
    // room back.
    deviceOpen = true;
    banner.refresh();
    EXPECT_FALSE(banner.isVisible());
    EXPECT_EQ(editor->getSimplePage().getY(), PluginEditor::kMenuBarHeight);
    deviceOpen = false;
    pumpMessages(700); // the banner's own poll
    EXPECT_TRUE(banner.isVisible());
}

TEST_F(AudioDeviceBannerTest, NeverShowsInAPluginHost)
{
    const auto editor = open();
    pumpMessages(600);
    EXPECT_FALSE(editor->getDeviceBanner().isVisible());
    EXPECT_EQ(editor->getSimplePage().getY(), PluginEditor::kMenuBarHeight);
}
