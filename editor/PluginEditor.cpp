/*
 * Builds the plug-in's editor window: a menu strip over either a simple page or a full editor,
 * with an audio-device banner that can appear between them. Each page has its own size in percent,
 * stored in the app services. Children are laid out at design size and drawn through one scale
 * transform, so the window is the design scaled up. File menu commands open, save and load presets
 * through the engine host, using an EditorDialogs object whose callbacks are guarded by
 * SafePointer, and refresh both pages after a load. Bus messages trigger a page refresh or pass
 * update-check payloads on to the update-check service.
 */
#include "editor/PluginEditor.h"

#include <initializer_list>

#include "online/SystemBrowser.h"
#include "online/UpdateAlert.h"
#include "plugin/AppServices.h"
#include "plugin/BuiltinPresets.h"
#include "plugin/EngineHost.h"
#include "plugin/QuavelAudioProcessor.h"

#ifndef QUAVEL_VERSION_STRING
#error "QUAVEL_VERSION_STRING comes from the build"
#endif

namespace
{
constexpr const char* kWebSite = "https://kestrane.audio/quavel";
constexpr const char* kDocumentation = "https://kestrane.audio/quavel/docs";
constexpr const char* kSupportEmail = "support@kestrane.audio";
// The one filter both file dialogs use; saveAsChosen adds the matching extension to names typed
// without one.
constexpr const char* kPresetPattern = "*.json";

// Behind the boxes of the page and the menu strip.
constexpr juce::uint32 kWindowColour = 0xff071113;

// Added to a failed load's or save's box when there was no engine (a
// standalone app without an audio device, a host that has not started the
// plug-in): the file itself may be fine.
juce::String notRunningHint(bool engineMissing)
{
    // Empty when the engine was there, so the message then ends at the file sentence.
    return engineMissing ? juce::String("\nThe audio isn't running yet: start it, then try again.") : juce::String();
}

// A stored path we can use: set and absolute (a hand-edited settings file
// may hold anything).
bool usablePath(const std::optional<std::string>& path)
{
    return path.has_value() && !path->empty() && juce::File::isAbsolutePath(juce::String::fromUTF8(path->c_str()));
}

juce::File fileOf(const std::string& path)
{
    return juce::File(juce::String::fromUTF8(path.c_str()));
}

// A design length at a size in percent, rounded up so that the scaled page's
// last row of pixels is not cut off.
int scaledLength(int length, int percent)
{
    // Integer ceiling of length * percent / 100: for example 333 at 85 % is 283.05, and this gives
    // 284.
    return (length * percent + 99) / 100;
}
} // namespace

// The normal entry point: native dialogs and the installed factory preset folder. The other
// constructor lets both be supplied.
PluginEditor::PluginEditor(QuavelAudioProcessor& p)
    : PluginEditor(p, std::make_unique<NativeEditorDialogs>(), factoryPresetFolder())
{
}

PluginEditor::PluginEditor(QuavelAudioProcessor& p, std::unique_ptr<EditorDialogs> editorDialogs,
                           const juce::File& factoryPresetFolder)
    : juce::AudioProcessorEditor(p),
      BusNode(p.messageBus()),
      services(p.appServices()),
      engineHost(p.engineHost()),
      dialogs(std::move(editorDialogs)),
      updateDialog(std::make_unique<UpdateAlert>(*this)),
      browserOpener(std::make_unique<SystemBrowser>()),
      wrapperType(p.wrapperType),
      menuBar(this),
      fullEditor(p.engineHost()),
      simplePage(p.engineHost(), p.appServices().usageEvents()),
      catalogue(factoryPresetFolder),
      factoryPresetMenu(catalogue.buildMenu())
{
    // paint() fills the whole window with one colour.
    setOpaque(true);
    fullEditorShown = services.getFullEditorShown();
    // Both sizes come from stored settings when present. Only the full editor's default depends on
    // the screen.
    simpleSize = services.getWindowSize(false).value_or(kDefaultSimpleSize);
    // The screen the host is likely to open the window on.
    const juce::Displays::Display* screen = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    fullSize = services.getWindowSize(true).value_or(
        defaultFullSize(screen != nullptr ? screen->userArea : juce::Rectangle<int>()));
    simplePage.attach(p.hostParameter(HostParameter::strength), p.hostParameter(HostParameter::key),
                      p.hostParameter(HostParameter::scale));
    fullEditor.attach(p.hostParameter(HostParameter::key), p.hostParameter(HostParameter::scale),
                      p.hostParameter(HostParameter::midiMode),
                      p.hostParameter(HostParameter::mastering));
    simplePage.attachLowLatency(p.hostParameter(HostParameter::lowLatency));
    fullEditor.attachLowLatency(p.hostParameter(HostParameter::lowLatency));
    // The full editor starts hidden. resized(), reached from applyWindowSize below, sets which
    // page is visible from fullEditorShown.
    addChildComponent(fullEditor);
    addAndMakeVisible(menuBar);
    addAndMakeVisible(simplePage);
    addChildComponent(deviceBanner);
    // The banner takes rows from the pages when shown, so a change in its visibility must re-run
    // the layout.
    deviceBanner.onVisibilityChange = [this] { resized(); };
    // Needs fullEditorShown and both sizes set above, since the window size is taken from the
    // current page's percent.
    applyWindowSize();
    fullEditor.refresh();
    simplePage.refresh();
}

PluginEditor::~PluginEditor()
{
    // The editor was given to the menu bar as its model. It is detached here so the bar no longer
    // calls back into the editor as it is torn down.
    menuBar.setModel(nullptr);
}

void PluginEditor::showFullEditor(bool shown)
{
    // Choosing the page already shown does nothing, not even a refresh.
    if (shown == fullEditorShown)
        return;
    fullEditorShown = shown;
    // The choice is stored, and the window takes the size stored for the page now shown.
    services.setFullEditorShown(shown);
    if (shown)
        fullEditor.refresh();
    applyWindowSize();
    simplePage.refresh();
    // Updates the tick on the menu's "Full editor" item.
    menuItemsChanged();
}

void PluginEditor::setWindowSize(int percent)
{
    // Out-of-range percents, for example from a hand-edited setting, are pinned to the allowed
    // range before they are compared or stored.
    percent = juce::jlimit(AppServices::kMinWindowSize, AppServices::kMaxWindowSize, percent);
    if (percent == windowSize())
        return;
    (fullEditorShown ? fullSize : simpleSize) = percent;
    services.setWindowSize(fullEditorShown, percent);
    applyWindowSize();
    menuItemsChanged();
}

int PluginEditor::defaultFullSize(juce::Rectangle<int> screenArea)
{
    if (screenArea.isEmpty())
        return kFallbackFullSize;
    // Tries 100, 85 and 75 % and returns the first at which the page plus menu bar and the host's
    // frame fit the screen's usable area. If none fits, it returns the smallest size allowed.
    for (int percent : { 100, 85, 75 })
        if (scaledLength(kFullWidth, percent) + kHostFrameWidth <= screenArea.getWidth()
            && scaledLength(kMenuBarHeight + kFullHeight, percent) + kHostFrameHeight <= screenArea.getHeight())
            return percent;
    return AppServices::kMinWindowSize;
}

juce::Rectangle<int> PluginEditor::designBounds() const
{
    // Both heights include the menu strip that sits on top of either page.
    return fullEditorShown ? juce::Rectangle<int>(kFullWidth, kMenuBarHeight + kFullHeight)
                           : juce::Rectangle<int>(kSimpleWidth, kMenuBarHeight + kSimpleHeight);
}

void PluginEditor::applyWindowSize()
{
    const juce::Rectangle<int> design = designBounds();
    const int width = scaledLength(design.getWidth(), windowSize());
    const int height = scaledLength(design.getHeight(), windowSize());
    // setSize does not call resized() when the size is unchanged. Calling it here makes a page
    // switch or scale change still take effect when both pages end up with the same pixel size.
    if (width == getWidth() && height == getHeight())
        resized();
    else
        setSize(width, height);
}

void PluginEditor::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(kWindowColour));
}

void PluginEditor::resized()
{
    engineHost.logLine("Drawing gui");
    // The pages keep their design layout at every size: they are placed at
    // the design size and drawn through one scale.
    juce::Rectangle<int> area = designBounds();
    // Bounds are in design coordinates; the transform below maps them to the window's size.
    menuBar.setBounds(area.removeFromTop(kMenuBarHeight));
    if (deviceBanner.isVisible())
        deviceBanner.setBounds(area.removeFromTop(AudioDeviceBanner::kHeight));
    fullEditor.setBounds(area);
    simplePage.setBounds(area);
    // At 85 % every child is drawn at 0.85 scale, so its design bounds cover exactly the scaled
    // window, whose size scaledLength rounded up.
    const auto scale = juce::AffineTransform::scale(static_cast<float>(windowSize()) / 100.0f);
    for (juce::Component* child : std::initializer_list<juce::Component*> { &menuBar, &deviceBanner, &fullEditor, &simplePage })
        child->setTransform(scale);
    // Visibility is set here, last, so both pages always have current bounds whichever one is
    // shown.
    fullEditor.setVisible(fullEditorShown);
    simplePage.setVisible(!fullEditorShown);
}

juce::StringArray PluginEditor::getMenuBarNames()
{
    return { "File", "Settings" };
}

juce::PopupMenu PluginEditor::getMenuForIndex(int menuIndex, const juce::String&)
{
    juce::PopupMenu menu;
    if (menuIndex == 1)
    {
        menu.addItem(fullEditorCommand, "Full editor", true, fullEditorShown);
        juce::PopupMenu sizes;
        // A size item's id is sizeCommandOffset plus its percent, which menuItemSelected turns
        // back into a percent.
        for (int percent : kWindowSizes)
            sizes.addItem(sizeCommandOffset + percent, juce::String(percent) + " %", true, percent == windowSize());
        menu.addSubMenu("Size", sizes);
        return menu;
    }
    if (menuIndex != 0)
        return menu;
    menu.addItem(openCommand, "Open...");
    menu.addItem(saveCommand, "Save");
    menu.addItem(saveAsCommand, "Save As...");
    menu.addSeparator();
    menu.addSubMenu("Factory Presets", factoryPresetMenu);
    menu.addSeparator();
    menu.addItem(aboutCommand, "About");
    return menu;
}

void PluginEditor::menuItemSelected(int commandNumber, int)
{
    switch (commandNumber)
    {
    case aboutCommand:
        showAbout();
        return;
    case factoryPresetCommand:
        chooseFactoryPreset();
        return;
    case openCommand:
        openPreset();
        return;
    case saveCommand:
        savePreset();
        return;
    case saveAsCommand:
        savePresetAs();
        return;
    case fullEditorCommand:
        showFullEditor(!fullEditorShown);
        return;
    default:
        // Ids in the size range become setWindowSize calls; setWindowSize also pins the percent.
        if (commandNumber >= sizeCommandOffset + AppServices::kMinWindowSize
            && commandNumber <= sizeCommandOffset + AppServices::kMaxWindowSize)
        {
            setWindowSize(commandNumber - sizeCommandOffset);
            return;
        }
        // An item of the factory presets submenu.
        if (catalogue.find(commandNumber - FactoryPresetCatalogue::kMenuResultOffset) != nullptr)
            loadFactoryPreset(commandNumber - FactoryPresetCatalogue::kMenuResultOffset);
        return;
    }
}

void PluginEditor::handleBusMessage(const BusMessage& message)
{
    // Other message names are ignored.
    if (message.name == "redrawGui")
        refreshPages();
    else if (message.name == "updateCheck")
        services.updateCheck().handleMessage(message.payload, wrapperLabel(wrapperType), *updateDialog, *browserOpener);
}

void PluginEditor::setUpdateSeams(std::unique_ptr<UpdateDialog> dialog, std::unique_ptr<BrowserOpener> browser)
{
    // Replaces the dialog and browser opener handed to the update-check service from now on.
    updateDialog = std::move(dialog);
    browserOpener = std::move(browser);
}

void PluginEditor::refreshPages()
{
    fullEditor.refresh();
    simplePage.refresh();
}

void PluginEditor::showAbout()
{
    dialogs->showMessage("QUAVEL",
                         juce::String("Version ") + QUAVEL_VERSION_STRING + " \n" + kWebSite + "\n" + kDocumentation
                             + "\n" + kSupportEmail,
                         false);
}

void PluginEditor::chooseFactoryPreset()
{
    // The menu's result may come after the editor has been closed; the SafePointer then reads null
    // and the result is dropped.
    juce::Component::SafePointer<PluginEditor> self(this);
    dialogs->showMenu(factoryPresetMenu, [self](int result) {
        // A result of 0 means the menu was dismissed without a choice.
        if (self != nullptr && result != 0)
            self->loadFactoryPreset(result - FactoryPresetCatalogue::kMenuResultOffset);
    });
}

void PluginEditor::loadFactoryPreset(int number)
{
    const FactoryPresetCatalogue::Entry* entry = catalogue.find(number);
    // A number that matches no catalogue entry does nothing.
    if (entry == nullptr)
        return;
    const juce::String path = catalogue.presetPath(number);
    const int result = engineHost.loadPresetFile(path.toStdString());
    engineHost.logLine("path " + path);
    if (result != EngineHost::kLoadOk)
    {
        // A missing or damaged file (a broken install) must not look like a
        // successful load.
        dialogs->showMessage("Whoops",
                             "Quavel can't open the factory preset \"" + entry->first + "\"."
                                 + notRunningHint(result == EngineHost::kLoadNoEngine),
                             true);
        return;
    }
    refreshPages();
    // The engine no longer holds a user file: a later Save asks for a name.
    services.hasUserFile = false;
}

juce::File PluginEditor::openLocation() const
{
    const auto openPath = services.getOpenPath();
    // The stored folder is used only if it is absolute and still exists. Otherwise the documents
    // folder is used, or the home folder if there is none.
    if (usablePath(openPath) && fileOf(*openPath).isDirectory())
        return fileOf(*openPath);
    const juce::File documents = juce::File::getSpecialLocation(juce::File::userDocumentsDirectory);
    return documents.isDirectory() ? documents : juce::File::getSpecialLocation(juce::File::userHomeDirectory);
}

juce::File PluginEditor::saveAsProposal() const
{
    const auto savePath = services.getSavePath();
    // The proposed name goes next to the last saved file, else in the last folder opened from,
    // else in the home folder.
    if (usablePath(savePath))
        return fileOf(*savePath).getSiblingFile("NewPreset.json");
    const auto openPath = services.getOpenPath();
    if (usablePath(openPath))
        return fileOf(*openPath).getChildFile("NewPreset.json");
    return juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile("NewPreset.json");
}

void PluginEditor::openPreset()
{
    juce::Component::SafePointer<PluginEditor> self(this);
    dialogs->chooseFileToOpen("Choose a file to open...", openLocation(), kPresetPattern,
                              [self](const juce::URL& result) {
                                  if (self != nullptr)
                                      self->openChosen(result);
                              });
}

void PluginEditor::openChosen(const juce::URL& result)
{
    // A cancelled dialog changes nothing and shows nothing.
    if (result.isEmpty())
        return;
    // A URL that is not a local file is passed to the engine in its string form.
    const juce::String path = result.isLocalFile() ? result.getLocalFile().getFullPathName() : result.toString(false);
    const int loaded = engineHost.loadPresetFile(path.toStdString());
    if (loaded != EngineHost::kLoadOk)
    {
        dialogs->showMessage("Whoops",
                             "Quavel can't open that file." + notRunningHint(loaded == EngineHost::kLoadNoEngine), true);
        return;
    }
    refreshPages();
    services.hasUserFile = true;
    // The folder is kept for the next Open dialog, and the file itself becomes the Save target, so
    // Save then writes back to the file just opened.
    const juce::File file(path);
    services.setOpenPath(file.getParentDirectory().getFullPathName().toStdString());
    services.setSavePath(file.getFullPathName().toStdString());
}

void PluginEditor::savePreset()
{
    const auto savePath = services.getSavePath();
    // Without a file from Open or Save As, or a usable stored path, Save asks for a name instead.
    if (!services.hasUserFile || !usablePath(savePath))
    {
        savePresetAs();
        return;
    }
    if (!writeStateTo(fileOf(*savePath)))
        dialogs->showMessage("Whoops",
                             "Quavel can't save the preset to " + fileOf(*savePath).getFullPathName() + "."
                                 + notRunningHint(!engineHost.isReady()),
                             true);
}

void PluginEditor::savePresetAs()
{
    juce::Component::SafePointer<PluginEditor> self(this);
    dialogs->chooseFileToSave("Save As", saveAsProposal(), kPresetPattern, [self](const juce::URL& result) {
        if (self != nullptr)
            self->saveAsChosen(result);
    });
}

void PluginEditor::saveAsChosen(const juce::URL& result)
{
    if (result.isEmpty())
        return;
    if (!result.isLocalFile())
    {
        dialogs->showMessage("Whoops", "Quavel can only save presets to files on this computer.", true);
        return;
    }
    juce::File file = result.getLocalFile();
    // Presets are ".json" files: a name typed without an extension gets it,
    // so that Open (which lists "*.json") finds the file again.
    if (file.getFileExtension().isEmpty())
        file = file.withFileExtension("json");
    if (!writeStateTo(file))
    {
        dialogs->showMessage("Whoops",
                             "Quavel can't save the preset to " + file.getFullPathName() + "."
                                 + notRunningHint(!engineHost.isReady()),
                             true);
        return;
    }
    services.setSavePath(file.getFullPathName().toStdString());
    services.hasUserFile = true;
}

bool PluginEditor::writeStateTo(const juce::File& file)
{
    // Without an engine there is no document: writing an empty one would
    // destroy the user's file.
    const std::string text = engineHost.stateDocument();
    // An empty document reports a failure, and the caller shows the not-running hint when the
    // engine is not ready.
    if (text.empty())
        return false;
    // Writes the text as 8-bit characters with no Unicode header and CRLF line endings; returns
    // false if the write fails.
    return file.replaceWithText(juce::String::fromUTF8(text.data(), static_cast<int>(text.size())), false, false,
                                "\r\n");
}
