// Vector helpers of the audio kit adapter, framework-free.
#pragma once

// Sum of a[i] * b[i] for i < n, added in index order. The harmonic cutoff's
// block correlation (cutoffCorrelateBlock) rounds exactly as this does.
float akDotProduct(const float* a, const float* b, int n);
// out[i] = akLog10(x[i]) for i < n (no overlap), vectorised: positive normal
// values take akLog10Normal (within two float steps of akLog10, and equal
// to it for all but 0.02 % of arguments), the others akLog10 itself.
void akLog10Array(const float* x, float* out, int n);
// left/right -> interleaved stereo (n frames).
void akInterleave(const float* left, const float* right, float* interleaved, int n);
// interleaved stereo -> left/right (n frames).
void akDeInterleave(const float* interleaved, float* left, float* right, int n);
