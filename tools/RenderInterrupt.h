// quavel-render's end on SIGINT, SIGTERM or SIGHUP: the unfinished output
// files are removed and the process exits with 128 + the signal's number
// (130, 143, 129), after one line that says what was finished.
//
// The handler may only make async-signal-safe calls, so everything it needs
// is prepared in advance: the paths to remove sit in fixed slots, and the
// line's text in one of two fixed buffers.
#pragma once

#include <string>

// Installs the handler; the line goes to messageFd. When the messages go to
// a terminal, the line first clears a progress line.
void interruptInstall(int messageFd, bool terminal);

// Marks path for removal if the render is interrupted; a handle for
// interruptForget, or -1 when every slot is taken (the path is then not
// removed on a signal).
int interruptRemoveOnSignal(const std::string& path);
void interruptForget(int handle);

// What the line says after "interrupted by SIG...; " (for example how many
// files were finished).
void interruptSetOutcome(const std::string& text);
