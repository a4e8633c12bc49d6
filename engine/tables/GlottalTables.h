// Glottal-source tables of the LF pulse model over Rd = 0.30 .. 2.70 in steps
// of 0.01: row r belongs to Rd = 0.30 + 0.01 r.
#pragma once

constexpr int kGlottalRdRows = 241;
constexpr int kGlottalHarmonics = 127;

// Level in dB of harmonic j + 1 relative to harmonic 1 (column 0 is 0).
extern const float rdHarmonicTable[kGlottalRdRows][kGlottalHarmonics];
// Absolute level in dB of the model's first harmonic.
extern const float rdLevelTable[kGlottalRdRows];
// Level in dB of the LF pulse generator's fundamental (pulse minimum -1),
// indexed by int(100 Rd - 30) clamped to 0..240; lifts the generated pulse
// train's fundamental to the input's first peak.
extern const float lfPulseLevelTable[kGlottalRdRows];
