// Harmonic template of the pitch detector: weight j belongs to the frequency
// j/24 of a candidate fundamental (24 h on harmonic h, 24 h + 12 between
// harmonics h and h+1). Rewards energy on the first harmonics and penalises
// energy between them.
#pragma once

constexpr int kHarmonicTemplateSize = 512;

extern const float kHarmonicTemplate[kHarmonicTemplateSize];
