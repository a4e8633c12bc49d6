// What the editor shows outside its own window: the open and save dialogs,
// message boxes and popup menus. The editor reaches them only through this
// interface, so tests replace them with a recorder that answers at once.
#pragma once

#include <functional>
#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

class EditorDialogs
{
public:
    using FileCallback = std::function<void(const juce::URL&)>;

    virtual ~EditorDialogs() = default;

    /** Asks for an existing file; done receives the choice (empty when cancelled). */
    virtual void chooseFileToOpen(const juce::String& title, const juce::File& initialLocation,
                                  const juce::String& patterns, FileCallback done) = 0;
    /** Asks for a file to write; done receives the choice (empty when cancelled). */
    virtual void chooseFileToSave(const juce::String& title, const juce::File& initialFile,
                                  const juce::String& patterns, FileCallback done) = 0;
    /** Shows a box with one button and returns at once. */
    virtual void showMessage(const juce::String& title, const juce::String& text, bool withIcon) = 0;
    /** Shows a popup menu at the mouse; done receives the chosen item's result (0: none). */
    virtual void showMenu(const juce::PopupMenu& menu, std::function<void(int)> done) = 0;
};

/**
    The framework's own dialogs, boxes and menus, all asynchronous.

    Owns the file chooser of the dialog in progress: starting a dialog
    replaces (and so closes) any previous one, and destroying this object
    closes the one still open without calling its callback.
*/
class NativeEditorDialogs final : public EditorDialogs
{
public:
    void chooseFileToOpen(const juce::String& title, const juce::File& initialLocation, const juce::String& patterns,
                          FileCallback done) override;
    void chooseFileToSave(const juce::String& title, const juce::File& initialFile, const juce::String& patterns,
                          FileCallback done) override;
    void showMessage(const juce::String& title, const juce::String& text, bool withIcon) override;
    void showMenu(const juce::PopupMenu& menu, std::function<void(int)> done) override;

private:
    void launch(const juce::String& title, const juce::File& initial, const juce::String& patterns, int flags,
                FileCallback done);

    std::unique_ptr<juce::FileChooser> activeFileChooser;
};
