// Cepstral smoothing of dB curves: forward transform of the curve (its
// cepstrum), a lifter that keeps the structure slower than one harmonic
// spacing, and the inverse transform.
#pragma once

#include <cstdint>

struct AkRealFft;
struct EvenTransform;

constexpr int kLifterWindowSize = 1025;

struct CepstralLifter
{
    // W(0) = 1; W(i) = sinc(pi i / 1024) (1.18 - 0.18 cos(2 pi i / 1024)).
    float lifterWindow[kLifterWindowSize];
    // Entry i at 2 i, the rise W(i + 1) - W(i) at 2 i + 1 (0 for the last).
    float windowPairs[2 * kLifterWindowSize];
};

CepstralLifter* cepstralLifterCreate();
void cepstralLifterDestroy(CepstralLifter* lifter);

// Lifters count packed cepstral coefficients (re and im) for a smoothing
// frequency x: the first K = min(count, trunc(sampleRate / x)) - 1 are
// weighted by the lifter window stretched over K, the rest set to 0.
void cepstralLifterApply(const CepstralLifter* lifter, float* re, float* im, int32_t count, int32_t sampleRate,
                         float x);
// The weight of coefficient i for a window stretched by stretch (1024 / K),
// times gain: the window read at i stretch, linearly between entries. The
// plain twin of the lifter's four-lane weights, which finishes their loops.
float cepstralLifterWeight(const CepstralLifter* lifter, int32_t i, float stretch, float gain);

// Smooths curve (fft size values) in dB; out (fft size values of room)
// holds the smoothed curve in its first fft size / 2 + 1 values, the rest is
// work. re and im are work arrays of fft size / 2; curve and out may be the
// same array.
void cepstralSmooth(const CepstralLifter* lifter, AkRealFft* fft, const float* curve, float* out, float* re,
                    float* im, int32_t sampleRate, float x);

// The same smoothing for a curve known to be mirror-symmetric (curve[2 m - i]
// = curve[i], m = transform size), given by its first m + 1 values: out gets
// the first m + 1 smoothed values. Matches cepstralSmooth on the mirrored
// curve to float rounding; about a third of its work. curve and out may be
// the same array.
void cepstralSmoothEven(const CepstralLifter* lifter, EvenTransform* transform, const float* curve, float* out,
                        int32_t sampleRate, float x);
