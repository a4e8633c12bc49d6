/*
 * Implements the editor's dialogs, boxes and menus with JUCE's asynchronous file chooser, alert
 * window and popup menu. Both file dialogs go through launch and differ only in their browser
 * flags. The chooser for the dialog in progress is held in activeFileChooser while it is open, and
 * each caller's callback runs later, from JUCE's callback.
 */
#include "editor/EditorDialogs.h"

void NativeEditorDialogs::launch(const juce::String& title, const juce::File& initial, const juce::String& patterns,
                                 int flags, FileCallback done)
{
    // A new dialog replaces the one in progress.
    activeFileChooser.reset();
    // The final true asks JUCE for the operating system's native dialog rather than its own file
    // browser.
    activeFileChooser = std::make_unique<juce::FileChooser>(title, initial, patterns, true);
    // done is moved into the callback. An empty callback is skipped, and a cancelled dialog passes
    // the chooser's empty URL result.
    activeFileChooser->launchAsync(flags, [done = std::move(done)](const juce::FileChooser& chooser) {
        if (done)
            done(chooser.getURLResult());
    });
}

void NativeEditorDialogs::chooseFileToOpen(const juce::String& title, const juce::File& initialLocation,
                                           const juce::String& patterns, FileCallback done)
{
    // Open mode restricted to files, so directories cannot be picked.
    launch(title, initialLocation, patterns,
           juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles, std::move(done));
}

void NativeEditorDialogs::chooseFileToSave(const juce::String& title, const juce::File& initialFile,
                                           const juce::String& patterns, FileCallback done)
{
    // Save mode also lets the chooser warn before an existing file is chosen for overwriting.
    launch(title, initialFile, patterns,
           juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
               | juce::FileBrowserComponent::warnAboutOverwriting,
           std::move(done));
}

void NativeEditorDialogs::showMessage(const juce::String& title, const juce::String& text, bool withIcon)
{
    juce::AlertWindow::showMessageBoxAsync(withIcon ? juce::MessageBoxIconType::InfoIcon
                                                    : juce::MessageBoxIconType::NoIcon,
                                           title, text);
}

void NativeEditorDialogs::showMenu(const juce::PopupMenu& menu, std::function<void(int)> done)
{
    // showMenuAsync is a non-const member, so the const menu is copied first.
    juce::PopupMenu shown(menu);
    // The menu opens at the mouse, and the callback gets the chosen item's result, or 0 when the
    // menu is dismissed.
    shown.showMenuAsync(juce::PopupMenu::Options().withMousePosition(), [done = std::move(done)](int result) {
        if (done)
            done(result);
    });
}
