// The standalone app: the framework's standalone window around the plug-in,
// with two additions. On first start (no audio setup saved yet) it prefers
// JACK when a JACK server is running, since that is where a Linux studio's
// audio lives; and it tells the window whether an audio device is open, so
// the window can say so (editor/AudioDeviceBanner.h).

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include "editor/AudioDeviceBanner.h"

namespace
{
// The framework's name of its JACK device type.
const juce::String kJackTypeName = "JACK";

// Switches the device manager to JACK when JACK lists a device, which it
// does only while a server runs (the library is loaded at run time; without
// it the type has no devices).
void preferJackWhenRunning(juce::AudioDeviceManager& devices)
{
    for (juce::AudioIODeviceType* type : devices.getAvailableDeviceTypes())
        if (type->getTypeName() == kJackTypeName)
        {
            type->scanForDevices();
            if (type->getDeviceNames(false).isEmpty())
                return;
            // As a choice, so that it is the setup saved for the next start.
            if (devices.getCurrentAudioDeviceType() != kJackTypeName)
                devices.setCurrentAudioDeviceType(kJackTypeName, true);
            return;
        }
}

class QuavelStandaloneApp : public juce::JUCEApplication
{
public:
    QuavelStandaloneApp()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = getApplicationName();
        options.filenameSuffix = ".settings";
        options.osxLibrarySubFolder = "Application Support";
        options.folderName = "~/.config";
        appProperties.setStorageParameters(options);
    }

    const juce::String getApplicationName() override { return JucePlugin_Name; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted(const juce::String&) override {}

    void initialise(const juce::String&) override
    {
        juce::PropertiesFile* settings = appProperties.getUserSettings();
        const bool firstStart = !settings->containsKey("audioSetup");
        mainWindow = std::make_unique<juce::StandaloneFilterWindow>(
            getApplicationName(),
            juce::LookAndFeel::getDefaultLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId),
            settings, false);
        if (firstStart)
        {
            preferJackWhenRunning(mainWindow->pluginHolder->deviceManager);
            // Kept at once: the next start finds the choice even if this one
            // does not end cleanly.
            mainWindow->pluginHolder->saveAudioDeviceState();
        }
        setStandaloneAudioLink({ [] {
                                    auto* holder = juce::StandalonePluginHolder::getInstance();
                                    auto* device =
                                        holder != nullptr ? holder->deviceManager.getCurrentAudioDevice() : nullptr;
                                    return device != nullptr && device->isOpen();
                                },
                                 [] {
                                     if (auto* holder = juce::StandalonePluginHolder::getInstance())
                                         holder->showAudioSettingsDialog();
                                 } });
        mainWindow->setVisible(true);
    }

    void shutdown() override
    {
        setStandaloneAudioLink({});
        mainWindow = nullptr;
        appProperties.saveIfNeeded();
    }

    void systemRequestedQuit() override
    {
        if (mainWindow != nullptr)
            mainWindow->pluginHolder->savePluginState();
        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            juce::Timer::callAfterDelay(100, [] {
                if (auto* app = juce::JUCEApplicationBase::getInstance())
                    app->systemRequestedQuit();
            });
        }
        else
            quit();
    }

private:
    juce::ApplicationProperties appProperties;
    std::unique_ptr<juce::StandaloneFilterWindow> mainWindow;
};
} // namespace

juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new QuavelStandaloneApp();
}
