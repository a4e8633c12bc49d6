#include "online/SystemBrowser.h"

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

bool SystemBrowser::openInBrowser(const std::string& address)
{
    // Everything the child needs is prepared before fork: the child of a
    // multi-threaded process only calls exec and _exit.
    std::string addressCopy = address;
    char xdgOpen[] = "xdg-open";
    char wwwBrowser[] = "x-www-browser";
    char* const xdgArgs[] = { xdgOpen, addressCopy.data(), nullptr };
    char* const wwwArgs[] = { wwwBrowser, addressCopy.data(), nullptr };

    const pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0)
    {
        // The opener runs in a grandchild that init adopts, so the host never
        // keeps a finished child behind.
        setsid();
        if (fork() == 0)
        {
            execvp(xdgOpen, xdgArgs);
            execvp(wwwBrowser, wwwArgs);
        }
        _exit(0);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR)
    {
    }
    return true;
}
