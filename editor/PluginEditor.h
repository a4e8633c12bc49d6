// The plug-in window: a menu strip ("File": open, save, save as, the factory
// presets, about; "Settings": the full editor switch) over the simple page or
// the full tabbed editor. Listens on the processor's message
// bus for "redrawGui" and refreshes the page from the engine. Holds no engine
// state of its own; the open and save paths live in the application services.
#pragma once

#include <memory>

#include <juce_audio_processors/juce_audio_processors.h>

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
        fullEditorCommand = 1005
    };

    static constexpr int kSimpleWidth = 450;
    // The simple page's controls (450 x 245) over the compact pitch view.
    static constexpr int kSimpleHeight = 395;
    static constexpr int kMenuBarHeight = 24;
    // Size of the full tabbed editor.
    static constexpr int kFullWidth = 1200;
    static constexpr int kFullHeight = 800;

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
    /** Switches between the simple page and the full editor and remembers the choice in the settings file. */
    void showFullEditor(bool shown);
    juce::MenuBarComponent& getMenuBar() noexcept { return menuBar; }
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
    bool fullEditorShown = false;
    FactoryPresetCatalogue catalogue;
    juce::PopupMenu factoryPresetMenu;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PluginEditor)
};
