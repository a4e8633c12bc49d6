// Stand-ins for the editor's update box and the browser opener: each
// remembers what it was asked to show or open.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "online/UpdateCheck.h"

struct FakeDialog : UpdateDialog
{
    std::vector<juce::String> shown;
    std::function<void()> download;
    void showUpdateAvailable(const juce::String& text, std::function<void()> onDownload) override
    {
        shown.push_back(text);
        download = std::move(onDownload);
    }
};

struct FakeBrowser : BrowserOpener
{
    std::vector<std::string> opened;
    bool openInBrowser(const std::string& address) override
    {
        opened.push_back(address);
        return true;
    }
};
