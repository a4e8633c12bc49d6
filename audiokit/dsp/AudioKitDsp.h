// Vector helpers of the audio kit adapter, framework-free.
#pragma once

// Sum of a[i] * b[i] for i < n.
float akDotProduct(const float* a, const float* b, int n);
// left/right -> interleaved stereo (n frames).
void akInterleave(const float* left, const float* right, float* interleaved, int n);
// interleaved stereo -> left/right (n frames).
void akDeInterleave(const float* interleaved, float* left, float* right, int n);
