// A one-line banner for the standalone app: with no audio device open it
// says so, with a button that opens the app's audio settings. In a plug-in
// host (no link set) it never shows.
#pragma once

#include <functional>

#include <juce_gui_basics/juce_gui_basics.h>

/** What the standalone app tells the window about its audio device. The app
    sets it once at start; tests set their own. */
struct StandaloneAudioLink
{
    /** Whether an audio device is open (message thread). */
    std::function<bool()> deviceOpen;
    /** Opens the app's audio settings dialog (message thread). */
    std::function<void()> showAudioSettings;
};

/** Sets (or, with empty functions, clears) the process's link. */
void setStandaloneAudioLink(StandaloneAudioLink link);

/** The banner: polls the link twice a second on the message thread and
    shows itself while no device is open. Its owner places it at kHeight above
    the pages while it is visible; onVisibilityChange tells the owner to lay
    out again. */
class AudioDeviceBanner : public juce::Component, private juce::Timer
{
public:
    static constexpr int kHeight = 30;

    AudioDeviceBanner();
    ~AudioDeviceBanner() override;

    /** Reads the link now (the timer does this every 500 ms). */
    void refresh();

    std::function<void()> onVisibilityChange;

    juce::Label& getMessage() noexcept { return message; }
    juce::TextButton& getSettingsButton() noexcept { return settingsButton; }

    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    void timerCallback() override { refresh(); }

    juce::Label message;
    juce::TextButton settingsButton;
};
