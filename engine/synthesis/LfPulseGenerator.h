// Liljencrants-Fant glottal pulses (the derivative of the glottal flow),
// shaped by the voice-quality parameter Rd, with period jitter, level
// shimmer and a random rise of Rd per period, gliding in f0 over a call.
#pragma once

#include <cstdint>

struct LfPulseGenerator
{
    float sampleRate;
    float tp, te, ra, e0, alpha, epsilon, omegaG;
    float returnScale;   // 1 - c2
    float returnFloor;   // c2
    float period;        // seconds, 0.005 at creation
    float phase;         // 0..1
    float shimmerGain;   // 1 at creation
    float lastF0Hz;
    float lastGain;
};

// The random source of jitter, shimmer and wiggle: a uniform value in [0, 1].
struct GlottalRandom
{
    uint32_t state;
};
float glottalRandomUnit(GlottalRandom* random);

// Per-call values of one voice's pulses.
struct LfPulseInputs
{
    float targetF0Hz;
    int32_t onset;
    float rd;            // 0.30 .. 2.70
    float firstPeakDb;   // level of the hop's first peak
    float jitter;        // "glottalJitter"
    float shimmer;       // "glottalShimmer"
    float rdWiggle;      // "rdWiggle"
};

void lfPulseInit(LfPulseGenerator* g, float sampleRate);
// The LF shape for Rd (clamped to 0.30 .. 2.70).
void lfPulseSetRd(LfPulseGenerator* g, float rd);
// Writes n samples of pulses, at the level that lifts the pulse train's
// fundamental to firstPeakDb.
void lfPulseGenerate(LfPulseGenerator* g, const LfPulseInputs* in, GlottalRandom* random, float* out, int n);
// The level in dB of the fundamental of a pulse train of minimum -1 (T(Rd)).
float lfPulseLevelDb(float rd);
