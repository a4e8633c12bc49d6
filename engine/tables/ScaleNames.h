// The names people read for the built-in keys and scales, by the same index
// as kKeyTable and kScaleTable: the window, the full editor and the renderer
// all show these.
#pragma once

#include "engine/tables/Scales.h"

inline constexpr const char* kKeyNames[kKeyCount] = { "C",  "C#", "D",  "D#", "E",  "F",
                                                      "F#", "G",  "G#", "A",  "A#", "B" };
inline constexpr const char* kScaleNames[kScaleCount] = { "Major",          "Minor",      "Major pentatonic",
                                                          "Minor pentatonic", "Blues",    "Harmonic minor",
                                                          "Whole tone",     "Chromatic", "Just intonation" };
