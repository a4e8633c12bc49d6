#include "engine/synthesis/DbToLinearTable.h"

#include <cmath>

namespace
{
struct DbTable
{
    float values[kDbTableSize];
    float pairs[2 * (kDbTableSize - 1)];
    DbTable()
    {
        for (int i = 0; i < kDbTableSize; ++i)
            values[i] = (float)std::pow(10.0, (-120.0 + (double)i * 120.0 / 2048.0) / 20.0);
        for (int i = 0; i + 1 < kDbTableSize; ++i)
        {
            pairs[2 * i] = values[i];
            pairs[2 * i + 1] = values[i + 1] - values[i];
        }
    }
};

const DbTable& table()
{
    // Built once, on first use, with the thread-safe initialisation of a
    // function-local static: rebuilding a shared table while another
    // engine's audio thread reads it would be a data race.
    static const DbTable instance;
    return instance;
}
} // namespace

void dbToLinearTableBuild()
{
    (void)table();
}

const float* dbToLinearTable()
{
    return table().values;
}

const float* dbToLinearPairs()
{
    return table().pairs;
}

float dbToLinear(float db)
{
    return dbToLinearFrom(table().values, db);
}
