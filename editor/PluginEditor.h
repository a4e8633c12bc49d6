// The plug-in window: a menu strip ("File": open, save, save as, the factory
// presets, about; "Settings": the full editor switch and the window's size)
// over the simple page or the full tabbed editor. Each page is laid out at its
// design size and drawn scaled by its own size setting (remembered in the
// settings file). Listens on the processor's message bus for "redrawGui" and
// refreshes the page from the engine. Holds no engine state of its own; the
// open and save paths live in the application services.
#pragma once

#include <array>
#include <memory>

#include <juce_audio_processors/juce_audio_processors.h>

#include "editor/AudioDeviceBanner.h"
#include "editor/EditorDialogs.h"
#include "editor/FactoryPresetCatalogue.h"
#include "editor/LiteUI.h"
#include "editor/QuavelTabbedComponent.h"
#include "online/UpdateCheck.h"
#include "plugin/MessageBus.h"

class AppServices;
class EngineHost;
class QuavelAudioProcessor;

class PluginEditor : public juce::AudioProcessorEditor, public juce::MenuBarModel, public BusNode
{
public:
    /** The editor's command numbers. */
    enum Command
    {
        aboutCommand = 1000,
        factoryPresetCommand = 1001,
        openCommand = 1002,
        saveCommand = 1003,
        saveAsCommand = 1004,
        fullEditorCommand = 1005,
        // "Settings > Size": this offset plus the size in percent.
        sizeCommandOffset = 2000
    };

    static constexpr int kSimpleWidth = 450;
    // The simple page's controls (450 x 245) over the compact pitch view.
    static constexpr int kSimpleHeight = 395;
    static constexpr int kMenuBarHeight = 24;
    // Size of the full tabbed editor.
    static constexpr int kFullWidth = 1200;
    static constexpr int kFullHeight = 800;
    // The sizes "Settings > Size" offers, in percent of the design size.
    static constexpr std::array<int, 7> kWindowSizes { 75, 85, 100, 125, 150, 175, 200 };
    static constexpr int kDefaultSimpleSize = 100;
    // Room a host's window takes around the editor: its title bar and its own
    // strip (a DAW's preset and bypass bar, the standalone app's options bar
    // and notices: 58 pixels measured in the standalone app).
    static constexpr int kHostFrameWidth = 20;
    static constexpr int kHostFrameHeight = 100;
    // The full editor's size when no screen is known.
    static constexpr int kFallbackFullSize = 85;

    /** The window a host opens: the framework's dialogs, the factory presets beside the running binary. */
    explicit PluginEditor(QuavelAudioProcessor& processor);
    /** The same with the given dialogs and factory preset folder (tests). */
    PluginEditor(QuavelAudioProcessor& processor, std::unique_ptr<EditorDialogs> dialogs,
                 const juce::File& factoryPresetFolder);
    ~PluginEditor() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    juce::StringArray getMenuBarNames() override;
    juce::PopupMenu getMenuForIndex(int menuIndex, const juce::String& menuName) override;
    /** Runs a command (Command), or loads a factory preset for a factory menu result. */
    void menuItemSelected(int commandNumber, int menuIndex) override;

    LiteUI& getSimplePage() noexcept { return simplePage; }
    QuavelTabbedComponent& getFullEditor() noexcept { return fullEditor; }
    bool isFullEditorShown() const noexcept { return fullEditorShown; }
    /** The full editor's size when the user chose none: the largest of 100, 85 and 75 % at which the window and a
        host's frame fit screenArea (the desktop less its panels), else 75 %; kFallbackFullSize without a screen. The
        full editor at its design size (1200 x 824) is taller than a 1366 x 768 laptop screen. */
    static int defaultFullSize(juce::Rectangle<int> screenArea);
    /** The shown page's size in percent of its design size. */
    int windowSize() const noexcept { return fullEditorShown ? fullSize : simpleSize; }
    /** Scales the shown page to this size in percent (held within 75 to 200) and remembers it in the settings file. */
    void setWindowSize(int percent);
    /** Switches between the simple page and the full editor and remembers the choice in the settings file. */
    void showFullEditor(bool shown);
    juce::MenuBarComponent& getMenuBar() noexcept { return menuBar; }
    AudioDeviceBanner& getDeviceBanner() noexcept { return deviceBanner; }
    const FactoryPresetCatalogue& getCatalogue() const noexcept { return catalogue; }
    const juce::PopupMenu& getFactoryPresetMenu() const noexcept { return factoryPresetMenu; }

    /** Where Open starts: the last open folder when it still exists, else the user's documents folder (home without one). */
    juce::File openLocation() const;
    /** What Save As proposes: "NewPreset.json" in the current file's folder, else in the last open folder, else in home. */
    juce::File saveAsProposal() const;

    /** Replaces the update box and the browser opener (tests). */
    void setUpdateSeams(std::unique_ptr<UpdateDialog> dialog, std::unique_ptr<BrowserOpener> browser);

protected:
    void handleBusMessage(const BusMessage& message) override;

private:
    void refreshPages();
    /** The shown page with the menu strip at its design size (100 %). */
    juce::Rectangle<int> designBounds() const;
    /** Sizes the window for the shown page at its size setting; lays it out even when the size stays. */
    void applyWindowSize();
    void showAbout();
    void chooseFactoryPreset();
    void loadFactoryPreset(int number);
    void openPreset();
    void openChosen(const juce::URL& result);
    void savePreset();
    void savePresetAs();
    void saveAsChosen(const juce::URL& result);
    /** Writes the state document to file; false (nothing written) without an engine or when the write fails. */
    bool writeStateTo(const juce::File& file);

    AppServices& services;
    EngineHost& engineHost;
    std::unique_ptr<EditorDialogs> dialogs;
    // The "Update Available" box over this window and the browser its
    // "Download Update" opens.
    std::unique_ptr<UpdateDialog> updateDialog;
    std::unique_ptr<BrowserOpener> browserOpener;
    juce::AudioProcessor::WrapperType wrapperType;
    juce::MenuBarComponent menuBar;
    // The full tabbed editor, refreshed before the simple page; one of the
    // two shows.
    QuavelTabbedComponent fullEditor;
    LiteUI simplePage;
    // The standalone app's "no audio device" line, above the pages.
    AudioDeviceBanner deviceBanner;
    bool fullEditorShown = false;
    // Each page's size in percent, from the settings file or the default.
    int simpleSize = kDefaultSimpleSize;
    int fullSize = kFallbackFullSize;
    FactoryPresetCatalogue catalogue;
    juce::PopupMenu factoryPresetMenu;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PluginEditor)
};
