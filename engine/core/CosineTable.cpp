/*
 * Builds one period of cosine and sine at 1024 steps, with a closing entry equal to the first, and
 * reads the cosine back by linear interpolation between neighbouring entries.
 */
#include "engine/core/CosineTable.h"

#include <cmath>
#include <cstdlib>

CosineTable* cosineTableCreate()
{
    CosineTable* t = (CosineTable*)std::calloc(1, sizeof(CosineTable));
    if (t == nullptr)
        return nullptr;
    for (int i = 0; i <= kCosineTableSteps; ++i)
    {
        const double a = 2.0 * M_PI * i / kCosineTableSteps;
        t->cosine[i] = (float)std::cos(a);
        t->sine[i] = (float)std::sin(a);
    }
    t->scale = (float)kCosineTableSteps;
    return t;
}

void cosineTableDestroy(CosineTable* table)
{
    std::free(table);
}

float cosineTableCos(const CosineTable* t, float x)
{
    float p = x * t->scale;
    // The negated test also catches NaN, so NaN and negative inputs both read entry 0.
    if (!(p >= 0.0f))
        p = 0.0f;
    if (p > (float)kCosineTableSteps)
        p = (float)kCosineTableSteps;
    int i = (int)p;
    // At p = 1024, i drops to 1023 with frac = 1, so the result is entry 1024 and i + 1 never
    // passes the last entry.
    if (i >= kCosineTableSteps)
        i = kCosineTableSteps - 1;
    const float frac = p - (float)i;
    return t->cosine[i] + frac * (t->cosine[i + 1] - t->cosine[i]);
}
