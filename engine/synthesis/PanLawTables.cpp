/*
 * Builds both pan-law tables in one zeroed allocation, filling the 129 entries from x = i / 128.
 * Entry 128 is then overwritten with entry 127, so a hard pan keeps a trace in the far channel.
 * panLawsDestroy frees the allocation.
 */
#include "engine/synthesis/PanLawTables.h"

#include <cmath>
#include <cstdlib>

PanLawTables* panLawsCreate()
{
    PanLawTables* t = (PanLawTables*)std::calloc(1, sizeof(PanLawTables));
    if (t == nullptr)
        return nullptr;
    for (int i = 0; i < kPanLawSize; ++i)
    {
        const double x = (double)i / 128.0;
        const double c = std::cos(x * M_PI / 2.0);
        t->cosine[i] = (float)c;
        t->compromise[i] = (float)std::sqrt(std::fmax(0.0, (1.0 - x) * c));
    }
    // A hard pan keeps a trace (about -40 dB) in the far channel.
    t->cosine[128] = t->cosine[127];
    t->compromise[128] = t->compromise[127];
    return t;
}

void panLawsDestroy(PanLawTables* laws)
{
    std::free(laws);
}
