// Four-lane float and int vectors (GCC vector extensions) for the analysis
// loops that the compiler does not vectorise on its own. Lane arithmetic is
// plain IEEE single precision, one operation per lane, so a lane rounds
// exactly as the same scalar expression does.
#pragma once

#include <cstdint>
#include <cstring>

typedef float Float4 __attribute__((vector_size(16)));
typedef int32_t Int4 __attribute__((vector_size(16)));

inline Float4 splat4(float x)
{
    return Float4{x, x, x, x};
}

// Unaligned load and store of four floats.
inline Float4 load4(const float* p)
{
    Float4 v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

inline void store4(float* p, Float4 v)
{
    std::memcpy(p, &v, sizeof(v));
}
