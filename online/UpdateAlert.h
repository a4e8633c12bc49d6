// The editor's side of the update check: the "Update Available" box over a
// component, and the usage label of the plug-in wrapper.
#pragma once

#include <string>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "online/UpdateCheck.h"

/**
    Shows the "Update Available" box as an asynchronous message box with the
    information icon over the given component.

    The download callback runs only while that component still exists.
*/
class UpdateAlert final : public UpdateDialog
{
public:
    /** The box is placed over this component (the editor). */
    explicit UpdateAlert(juce::Component& owner) : owner_(&owner) {}

    /** Shows the box; onDownload runs if it closes with "Download Update". */
    void showUpdateAvailable(const juce::String& text, std::function<void()> onDownload) override;

private:
    juce::Component::SafePointer<juce::Component> owner_;
};

// The wrapper's name for the usage event: "Undefined", "VST", "VST3", "AU",
// "AUv3", "AAX", "Standalone" or "LV2"; empty for any other.
std::string wrapperLabel(juce::AudioProcessor::WrapperType type);
