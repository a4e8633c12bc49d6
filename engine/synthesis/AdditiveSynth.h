// Sinusoidal part of the voices: partial lists built from the analysis peaks
// or laid on the harmonics of the input (vocoder), rendered into a spectrum as
// Hann-windowed sinusoids whose phases run on from one hop to the next.
#pragma once

#include <cstdint>

#include "engine/EngineConfig.h"
#include "engine/core/HopAnalysis.h"
#include "engine/synthesis/PanLawTables.h"
#include "engine/tables/HannKernelTable.h"

constexpr int kMaxPartials = 128;
constexpr int kPartialMemory = 129;   // entries remembered per voice
constexpr int kSynthVoices = 8;
constexpr float kDeadPartialHz = -999999.0f;

struct Partial
{
    float frequencyHz;
    float levelDb;    // dB of the sinusoid's amplitude (a depth below the envelope for peak partials until formant processing)
    float slot;       // harmonic number while the list is prepared, then the pan position 0..1
    float phase;      // radians; set for partials taken from analysis peaks
};

struct PartialMemory
{
    float frequencyHz;
    float phase;
    float bin;
    float spare;
};

struct AdditiveSynth
{
    const EngineConfig* config;
    float* cosTable;                                   // frameSize + 1: cos(2 pi i / frameSize)
    const PanLawTables* panLaws;                       // the cosine law pans the partials
    PartialMemory previous[kSynthVoices][kPartialMemory];
    PartialMemory current[kSynthVoices][kPartialMemory];
    float previousHz[kSynthVoices][kPartialMemory];    // the frequencies of previous and current
    float currentHz[kSynthVoices][kPartialMemory];     //   again, side by side for the matching walk
    int32_t previousCount[kSynthVoices];
    float levelScale[kMaxPartials];                    // 10^((gain + level) / 20) of the render's partials
    float hzToFrameBin;                                // frameSize / sampleRate
    float halfFrameBinHz;                              // sampleRate / (2 frameSize): matching tolerance
    float phasePerHzPerHop;                            // 2 pi hopSize / sampleRate
    // The window kernel with each tap's sign, per side of the nearest bin
    // (0: partial below it, 1: above) and per row of fractional offset.
    float signedKernel[2][kHannKernelRows][kHannKernelColumns];
};

// The four arrays of a stereo spectrum: left real, left imaginary, right real,
// right imaginary. With null right arrays it is a mono spectrum: the parts
// are added unpanned into the left arrays, and the caller pans the frame.
struct StereoSpectrum
{
    float* leftRe;
    float* leftIm;
    float* rightRe;
    float* rightIm;
};

AdditiveSynth* additiveCreate(const EngineConfig* config, const PanLawTables* panLaws);
void additiveDestroy(AdditiveSynth* synth);

// Adds the first count partials of voice (0..7) to spectrum (frameSize / 2
// bins per array) and remembers them for the voice's next render. count <= 0
// renders nothing and clears the voice's memory. onset restarts every partial
// from its analysis phase; f0Ratio is the hop's previousF0Hz / f0Hz.
// binLimit: bins from there up are left untouched (the caller discards
// them); the partials' memory is kept all the same.
void additiveRender(AdditiveSynth* synth, int voice, const Partial* partials, int count, float gainDb, int onset,
                    float f0Ratio, const StereoSpectrum* spectrum, int binLimit = 0x7fffffff);

// This hop's renders become the previous hop's, for all voices.
void additiveEndHop(AdditiveSynth* synth);

// Partials from the hop's peaks: the level slot holds the depth of the peak
// below the envelope. Returns the number of partials.
int peakPartials(const AdditiveSynth* synth, const HopAnalysis* hop, Partial* partials);

// Harmonics of the hop's f0 with levels read off the envelope: at most
// budget - 1 of them, ending with the first one at or above
// min(0.45 sampleRate, 17000) Hz. Returns the number of partials.
int vocoderPartials(const AdditiveSynth* synth, const HopAnalysis* hop, int budget, Partial* partials);

// Render gain of a vocoder voice (stepGainDb included) for an input at f0Hz.
float vocoderGainDb(float f0Hz, float stepGainDb);

// The highest frequency a retuned partial may have at this rate.
float synthesisMaxFrequency(const EngineConfig* config);
