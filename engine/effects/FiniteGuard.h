// Replacing infinite and NaN samples by 0, for the stages that extreme
// settings could drive out of range. The test is on the exponent bits and
// chooses without a branch, so the loops vectorise (with a wider copy where
// the processor has one; the same samples either way).
#pragma once

void zeroNonFinite(float* samples, int n);
// Multiplies the samples by gain, then zeroes the products that are not
// finite: the two passes in one.
void scaleZeroNonFinite(float* samples, float gain, int n);
