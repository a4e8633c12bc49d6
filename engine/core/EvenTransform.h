// Transform of a real, even (mirror-symmetric) sequence of period 2 m, given
// by its first m + 1 values: its spectrum is real and even too, so both the
// forward and the inverse are this same cosine sum over m + 1 points,
//   out[k] = in[0] + (-1)^k in[m] + 2 sum_{j=1}^{m-1} in[j] cos(pi j k / m),
// which is the plain 2 m-point DFT of the mirrored sequence. Computed with
// one m-point real transform (about a quarter of the work of the 2 m-point
// one), fold before and a running sum after.
#pragma once

#include <cstdint>

struct AkRealFft;

struct EvenTransform
{
    int32_t size;      // m: the transform reads and writes m + 1 values
    AkRealFft* fft;    // m points
    float* folded;     // m
    float* re;         // m / 2
    float* im;         // m / 2
    float* sine;       // m: sin(pi j / m)
    float* cosine;     // m: 2 cos(pi j / m), 0 at j = 0
};

// m must be a power of two from 16 to 8192; returns null otherwise or on
// allocation failure.
EvenTransform* evenTransformCreate(int32_t m);
void evenTransformDestroy(EvenTransform* transform);

// in and out hold m + 1 values and may be the same array.
void evenTransformExecute(EvenTransform* transform, const float* in, float* out);
// The same with in[i] taken as 0 for count <= i < m (0 <= count <= m):
// those values are not read, and the work on them is skipped. in[m] is
// always read.
void evenTransformExecuteHead(EvenTransform* transform, const float* in, int32_t count, float* out);
