// Float literals for generated tables, shared by the table generators.
#pragma once

#include <cstdio>

// A float literal that reads back as exactly v (without the trailing f).
// Returns a buffer that the next call overwrites.
inline const char* literal(float v)
{
    static char buf[40];
    std::snprintf(buf, sizeof buf, "%.9g", v);
    bool hasPoint = false;
    for (const char* c = buf; *c; ++c)
        hasPoint = hasPoint || *c == '.' || *c == 'e';
    if (!hasPoint)
        std::snprintf(buf, sizeof buf, "%.1f", v);
    return buf;
}
