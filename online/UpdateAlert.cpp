/*
 * Shows the update prompt as an asynchronous message box tied to the owner component. Also maps a
 * processor's wrapper type to a label.
 */
#include "online/UpdateAlert.h"

void UpdateAlert::showUpdateAvailable(const juce::String& text, std::function<void()> onDownload)
{
    if (owner_ == nullptr)
        return;
    const auto options = juce::MessageBoxOptions()
                             .withIconType(juce::MessageBoxIconType::InfoIcon)
                             .withTitle("Update Available")
                             .withMessage(text)
                             .withButton("Download Update")
                             .withButton("Cancel")
                             .withAssociatedComponent(owner_.getComponent());
    // The callback captures its own copy of owner_. It runs onDownload only for result 1, and only
    // if the owner is still non-null when the box closes.
    juce::AlertWindow::showAsync(options, [owner = owner_, onDownload = std::move(onDownload)](int result) {
        if (result == 1 && owner != nullptr && onDownload)
            onDownload();
    });
}

std::string wrapperLabel(juce::AudioProcessor::WrapperType type)
{
    switch (type)
    {
        case juce::AudioProcessor::wrapperType_Undefined:
        case juce::AudioProcessor::wrapperType_VST:
        case juce::AudioProcessor::wrapperType_VST3:
        case juce::AudioProcessor::wrapperType_AudioUnit:
        case juce::AudioProcessor::wrapperType_AudioUnitv3:
        case juce::AudioProcessor::wrapperType_AAX:
        case juce::AudioProcessor::wrapperType_Standalone:
        case juce::AudioProcessor::wrapperType_LV2:
            return juce::AudioProcessor::getWrapperTypeDescription(type);
        // Only the listed wrapper types get the framework's description; any other value gives an
        // empty string.
        default:
            return {};
    }
}
