/*
 * Gets everything an interrupted render needs ready before a signal arrives, so the handler itself
 * only calls strlen, write, unlink and _exit. interruptRemoveOnSignal copies a path into a free
 * slot and then arms it, and interruptForget disarms it. interruptSetOutcome fills the buffer that
 * is not being shown and then flips `current`. Each time, the data is written before the flag that
 * publishes it, with a signal fence between, so the handler never reads a half-copied path or
 * text.
 */
#include "tools/RenderInterrupt.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>

#include <unistd.h>

namespace
{
// At most eight paths can be armed at once; a ninth registration gets -1.
constexpr int kSlots = 8;
constexpr size_t kPathBytes = 4096;
constexpr size_t kOutcomeBytes = 256;

struct Slot
{
    char path[kPathBytes];
    // Set to 1 only after path holds its full text; the handler skips slots at 0.
    volatile std::sig_atomic_t armed;
};

Slot slots[kSlots];
// Two buffers: the handler reads the one `current` names while the other is
// rewritten.
char outcomes[2][kOutcomeBytes];
volatile std::sig_atomic_t current = 0;
int messageOut = STDERR_FILENO;
bool clearLine = false;

// Loops over short writes and gives up at the first write that returns zero or an error, so the
// handler cannot spin.
void put(const char* text)
{
    size_t left = std::strlen(text);
    while (left > 0)
    {
        const ssize_t written = ::write(messageOut, text, left);
        if (written <= 0)
            return;
        text += written;
        left -= static_cast<size_t>(written);
    }
}

extern "C" void onInterrupt(int signal)
{
    for (Slot& slot : slots)
        if (slot.armed != 0)
            ::unlink(slot.path);
    if (clearLine)
        put("\r                                                                            \r");
    put(signal == SIGINT ? "quavel-render: interrupted by SIGINT; "
                         : signal == SIGTERM ? "quavel-render: interrupted by SIGTERM; "
                                             : "quavel-render: interrupted by SIGHUP; ");
    put(outcomes[current]);
    put("\n");
    ::_exit(128 + signal);
}
} // namespace

void interruptInstall(int messageFd, bool terminal)
{
    messageOut = messageFd;
    clearLine = terminal;
    // Fills a buffer before the handler is installed, so an interrupt before any render still ends
    // its line with text.
    interruptSetOutcome("nothing written");
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    // One handler at a time: a second signal waits for the first to finish.
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    sigaddset(&action.sa_mask, SIGHUP);
    for (int signal : { SIGINT, SIGTERM, SIGHUP })
    {
        // A signal the caller ignores (nohup, a background job) stays ignored.
        struct sigaction before {};
        if (::sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN)
            continue;
        ::sigaction(signal, &action, nullptr);
    }
}

int interruptRemoveOnSignal(const std::string& path)
{
    if (path.size() >= kPathBytes)
        return -1;
    for (int i = 0; i < kSlots; ++i)
        if (slots[i].armed == 0)
        {
            std::memcpy(slots[i].path, path.c_str(), path.size() + 1);
            // The fence keeps the compiler from storing armed before the copy, terminator
            // included, is complete.
            std::atomic_signal_fence(std::memory_order_seq_cst);
            slots[i].armed = 1;
            return i;
        }
    return -1;
}

void interruptForget(int handle)
{
    if (handle >= 0 && handle < kSlots)
        slots[handle].armed = 0;
    // The fence keeps later steps from being moved above the disarm, so they run only once the
    // handler no longer removes this path.
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

void interruptSetOutcome(const std::string& text)
{
    const int next = 1 - current;
    // Text past 255 bytes is cut so the terminator still fits.
    const size_t size = std::min(text.size(), kOutcomeBytes - 1);
    std::memcpy(outcomes[next], text.data(), size);
    outcomes[next][size] = '\0';
    std::atomic_signal_fence(std::memory_order_seq_cst);
    current = next;
}
