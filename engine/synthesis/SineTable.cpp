/*
 * Fills cosine and sine tables over one period in 1024 steps, plus a closing entry, and the cosine
 * rises between neighbours, all in one zeroed allocation. A lookup scales radians to a table
 * position, wraps that position into the period and interpolates linearly.
 */
#include "engine/synthesis/SineTable.h"

#include <cmath>
#include <cstdlib>

SineTable* sineTableCreate()
{
    SineTable* t = (SineTable*)std::calloc(1, sizeof(SineTable));
    if (t == nullptr)
        return nullptr;
    for (int i = 0; i <= kSineTableSize; ++i)
    {
        const double angle = 2.0 * M_PI * (double)i / kSineTableSize;
        t->cosine[i] = (float)std::cos(angle);
        t->sine[i] = (float)std::sin(angle);
    }
    for (int i = 0; i < kSineTableSize; ++i)
        t->cosineRise[i] = t->cosine[i + 1] - t->cosine[i];
    t->radiansToPosition = 162.97466f;
    return t;
}

void sineTableDestroy(SineTable* table)
{
    std::free(table);
}

namespace
{
float lookup(const SineTable* t, const float* values, float radians)
{
    const float position = radians * t->radiansToPosition;
    const float whole = std::floor(position);
    const float frac = position - whole;
    // Wrap the integer position into the period; the fraction interpolates
    // towards the next entry (entry 1024 equals entry 0).
    int i = (int)std::fmod((double)whole, (double)kSineTableSize);
    // fmod keeps the sign of a negative position, so the index is moved up by one period: radians
    // -0.01 gives position -1.63, whole -2, i 1022 and frac 0.37.
    if (i < 0)
        i += kSineTableSize;
    return values[i] + frac * (values[i + 1] - values[i]);
}
} // namespace

float sineTableCos(const SineTable* table, float radians)
{
    return lookup(table, table->cosine, radians);
}

float sineTableSin(const SineTable* table, float radians)
{
    return lookup(table, table->sine, radians);
}
