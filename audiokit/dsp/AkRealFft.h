// Real transforms of one fixed power-of-two size on FFTW3 single precision.
//
// Layout ("packed"): a spectrum of M real samples is held as two arrays of
// M/2 floats, re[] and im[]. re[k] + i im[k] is bin k for k = 1..M/2-1; bin 0
// carries the DC value in re[0] and the Nyquist value in im[0].
//
// Scale: the forward transforms return twice the plain DFT
// X[k] = sum x[n] e^(-i 2 pi k n / M); the inverse is unscaled, so
// inverse(forward(x)) = 2 M x.
//
// The plan is made at creation (never in process) under a process-wide lock,
// since FFTW's planner is not thread-safe. Processing never allocates.
#pragma once

struct AkRealFft;

// size must be a power of two from 16 to 8192; returns null otherwise or on
// allocation failure.
AkRealFft* akRealFftCreate(int size);
void akRealFftDestroy(AkRealFft* fft);
int akRealFftSize(const AkRealFft* fft);

// input: size samples. re, im: size/2 values each, packed layout, 2 x DFT.
void akRealFftForward(AkRealFft* fft, const float* input, float* re, float* im);

// Half the magnitude of the packed spectrum akRealFftForward would return:
// magnitude[k] = 0.5 sqrt(re[k]^2 + im[k]^2) for k = 0..size/2-1 (so bin 0
// combines the DC and Nyquist values, as the packed layout holds them),
// computed from the same values in the same order.
void akRealFftHalfMagnitude(AkRealFft* fft, const float* input, float* magnitude);

// Magnitude (2 x |DFT|) and phase (atan2, -pi..pi) of bins 0..size/2-1;
// bin 0 is set to magnitude 0, phase 0.
void akRealFftPolar(AkRealFft* fft, const float* input, float* magnitude, float* phase);

// Circular autocorrelation, 4 size times over: the unscaled inverse of the
// packed power spectrum of akRealFftForward's values, re[k]^2 + im[k]^2 in
// re[k] and 0 in im[k], with the Nyquist power added into bin 0
// (re[0]^2 + im[0]^2) and its own slot 0. Computes exactly what those calls
// and that loop compute, without the packed copies. out may not overlap input.
void akRealFftAutocorrelation(AkRealFft* fft, const float* input, float* out);

// Weighted round trip: akRealFftForward of input, packed coefficient k
// times weights[k] for k < count (the DC and Nyquist values both take
// weights[0]), the others 0, the imaginary part of bin size/2 - 1 set to 0,
// then akRealFftInverse into out. Computes exactly what those calls compute,
// without the packed copies. count <= size/2; out may be input.
void akRealFftWeightedRoundTrip(AkRealFft* fft, const float* input, const float* weights, int count, float* out);

// Unscaled inverse of a packed spectrum: for n < size,
// out[n] = re[0] + im[0] (-1)^n + 2 sum_{k=1}^{size/2-1} (re[k] cos(2 pi k n / size) - im[k] sin(2 pi k n / size)).
// re/im and out may not overlap.
void akRealFftInverse(AkRealFft* fft, const float* re, const float* im, float* out);
