// Built-in scales and keys. Read-only; selected by index.
#pragma once

#include <cstdint>

struct ScaleDefinition
{
    const char* name;
    int32_t index;
    int32_t length;
    float offsets[12];  // semitones above the key; entries past length are 0
};

struct KeyDefinition
{
    const char* name;
    int32_t pitchClass;  // 0 = C .. 11 = B
};

constexpr int kScaleCount = 9;
constexpr int kKeyCount = 12;

extern const ScaleDefinition kScaleTable[kScaleCount];
extern const KeyDefinition kKeyTable[kKeyCount];
