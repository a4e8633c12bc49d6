/*
 * Keeps one process-wide StandaloneAudioLink behind a mutex and drives the banner from it.
 * setStandaloneAudioLink replaces the link; currentLink hands back a copy, so its functions are
 * called after the lock is released. The banner's timer calls refresh every 500 ms, and the banner
 * shows only while a deviceOpen function is set and returns false.
 */
#include "editor/AudioDeviceBanner.h"

#include <mutex>

namespace
{
std::mutex linkLock;
StandaloneAudioLink& theLink()
{
    static StandaloneAudioLink link;
    return link;
}

// Returning a copy keeps the lock short; calling a function under a std::mutex that itself set the
// link would block.
StandaloneAudioLink currentLink()
{
    std::lock_guard<std::mutex> guard(linkLock);
    return theLink();
}

constexpr int kPollMilliseconds = 500;
} // namespace

void setStandaloneAudioLink(StandaloneAudioLink link)
{
    std::lock_guard<std::mutex> guard(linkLock);
    theLink() = std::move(link);
}

AudioDeviceBanner::AudioDeviceBanner()
    : message("noAudioDevice", "No audio device is open, so Quavel hears and plays nothing."),
      settingsButton("Audio Settings...")
{
    setOpaque(true);
    message.setColour(juce::Label::textColourId, juce::Colours::black);
    message.setMinimumHorizontalScale(0.7f);
    settingsButton.onClick = [] {
        const StandaloneAudioLink link = currentLink();
        if (link.showAudioSettings)
            link.showAudioSettings();
    };
    addAndMakeVisible(message);
    addAndMakeVisible(settingsButton);
    // Hidden first, so the first refresh that finds no device makes a change and tells the owner.
    setVisible(false);
    refresh();
    startTimer(kPollMilliseconds);
}

AudioDeviceBanner::~AudioDeviceBanner()
{
    stopTimer();
}

void AudioDeviceBanner::refresh()
{
    const StandaloneAudioLink link = currentLink();
    // An empty deviceOpen, as in a plug-in host or after clearing, keeps the banner hidden.
    const bool show = link.deviceOpen && !link.deviceOpen();
    // Only a change notifies the owner, so polling does not re-layout every 500 ms.
    if (show == isVisible())
        return;
    setVisible(show);
    if (onVisibilityChange)
        onVisibilityChange();
}

void AudioDeviceBanner::paint(juce::Graphics& g)
{
    auto area = getLocalBounds();
    g.setColour(juce::Colours::darkgoldenrod);
    // A one-pixel darker line along the bottom edge; the rest is filled light.
    g.fillRect(area.removeFromBottom(1));
    g.setColour(juce::Colours::lightgoldenrodyellow);
    g.fillRect(area);
}

void AudioDeviceBanner::resized()
{
    auto area = getLocalBounds().reduced(5, 3);
    settingsButton.setBounds(area.removeFromRight(130));
    area.removeFromRight(5);
    message.setBounds(area);
}
