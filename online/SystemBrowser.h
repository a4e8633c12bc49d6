// Opens an address in the user's default web browser.
#pragma once

#include <string>

#include "online/UpdateCheck.h"

/**
    Starts the desktop's opener ("xdg-open", else "x-www-browser") with the
    address as its one argument. No shell is involved, so nothing in the
    address is ever read as a command.
*/
class SystemBrowser final : public BrowserOpener
{
public:
    /** Returns false when no process could be started. */
    bool openInBrowser(const std::string& address) override;
};
