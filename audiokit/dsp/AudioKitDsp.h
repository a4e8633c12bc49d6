// Vector helpers of the audio kit adapter, framework-free.
#pragma once

// Sum of a[i] * b[i] for i < n, vectorised: the products are summed in
// eight running sums (i mod 8) added pairwise, then the last n mod 8 in
// turn. The result is the same on every processor; it differs from summing
// in index order only by rounding (each way is within n float steps of the
// sum of |a[i] b[i]| of the exact value).
float akDotProduct(const float* a, const float* b, int n);
// out[i] = akLog10(x[i]) for i < n (no overlap), vectorised: positive normal
// values take akLog10Normal (within two float steps of akLog10, and equal
// to it for all but 0.02 % of arguments), the others akLog10 itself.
void akLog10Array(const float* x, float* out, int n);
// left/right -> interleaved stereo (n frames).
void akInterleave(const float* left, const float* right, float* interleaved, int n);
// interleaved stereo -> left/right (n frames).
void akDeInterleave(const float* interleaved, float* left, float* right, int n);
