// Magnitude of the transform of a Hann window at fractional bin offsets:
// row r (offset r/100 of a bin, 0..0.5) holds the 14 bin magnitudes around a
// sinusoid, with the main-lobe peak (1 in row 0) at column 6.
#pragma once

constexpr int kHannKernelRows = 51;
constexpr int kHannKernelColumns = 14;
constexpr int kHannKernelCentre = 6;

extern const float kHannKernelTable[kHannKernelRows][kHannKernelColumns];
