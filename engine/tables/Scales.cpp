/*
 * Fills the read-only scale and key tables, each row's index field equal to its position in the
 * array. A scale's offsets are semitones above the key. Only the first length entries are used;
 * the rest are padding zeros.
 */
#include "engine/tables/Scales.h"

const ScaleDefinition kScaleTable[kScaleCount] = {
    {"scale_major", 0, 7, {0, 2, 4, 5, 7, 9, 11, 0, 0, 0, 0, 0}},
    {"scale_minor", 1, 7, {0, 2, 3, 5, 7, 8, 10, 0, 0, 0, 0, 0}},
    {"scale_major_pentatonic", 2, 5, {0, 2, 4, 7, 9, 0, 0, 0, 0, 0, 0, 0}},
    {"scale_minor_pentatonic", 3, 5, {0, 3, 5, 7, 10, 0, 0, 0, 0, 0, 0, 0}},
    {"scale_blues", 4, 6, {0, 3, 5, 6, 7, 10, 0, 0, 0, 0, 0, 0}},
    {"scale_harmonic_minor", 5, 7, {0, 2, 3, 5, 7, 8, 11, 0, 0, 0, 0, 0}},
    {"scale_whole_tone", 6, 6, {0, 2, 4, 6, 8, 10, 0, 0, 0, 0, 0, 0}},
    {"scale_chromatic", 7, 12, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
    {"scale_just_intonation_major", 8, 7, {0.0f, 2.04f, 3.86f, 4.98f, 7.02f, 8.84f, 10.88f, 0, 0, 0, 0, 0}},
};

const KeyDefinition kKeyTable[kKeyCount] = {
    {"key_c", 0}, {"key_c#", 1}, {"key_d", 2},  {"key_d#", 3}, {"key_e", 4},   {"key_f", 5},
    {"key_f#", 6}, {"key_g", 7}, {"key_g#", 8}, {"key_a", 9},  {"key_a#", 10}, {"key_b", 11},
};
