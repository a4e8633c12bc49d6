// The keys of a preset document: one table per object of the document, in
// the order the reader takes them. The reader and the state-document writer
// both walk these tables, so every key that is read is also written.
#pragma once

#include <cstddef>
#include <cstdint>

// How a key's value is held in its record.
enum class PresetKind : uint8_t
{
    Int,         // int32: the number's integer part
    IntViaFloat, // int32: the integer part passed through single precision
    Real,        // float
    Reals,       // float array
    IntReals,    // float array holding each element's integer part
    Ints,        // int32 array
    Voices,      // array of voice objects (kVoiceKeys), "numVoices" of them
    Bus,         // a bus section (kBusKeys)
    Mastering,   // a mastering section: a table row or its own values
};

// What a key does beyond filling its field.
enum class PresetRule : uint8_t
{
    None,
    VoiceCount,       // "numVoices": must be 1 to 8
    WhenPanning,      // read (then required) only when "panningType" is above 0
    ZeroFirst,        // the whole array becomes 0 before the elements are read
    CopyFirstAfter,   // the slot after the array takes element 0 ("eq")
    CopyLastAfter,    // the slot after the array takes the last slot ("panData")
    CountsElements,   // the element count is stored too ("harmRatios")
    PlusLevel,        // "levelAdjustment" is added on read ("busGain")
    SendSwitch,       // the send-active flag follows the value ("stereoDelaySend")
};

enum class MasteringSection : uint8_t
{
    Compression,
    Equaliser,
    Reverb,
};

struct PresetKey;

struct PresetTable
{
    const PresetKey* keys;
    int count;
};

struct PresetKey
{
    const char* name;
    PresetKind kind;
    PresetRule rule;
    bool required;
    float whenAbsent;     // scalar value when an optional key is absent
    size_t offset;        // of the field in its record
    int32_t minCount;     // arrays: elements a document must give
    int32_t capacity;     // arrays: slots filled from the document
    int32_t written;      // arrays: elements written (slots held)
    size_t countOffset;   // CountsElements: the count; Bus: the group's used flag
    int32_t group;        // Bus: the voice group that feeds it (0 or 1)
    MasteringSection mastering;
    const PresetTable* section; // Voices, Bus, Mastering: the object's keys
};

// Top level of the document (fields of EngineSettings).
extern const PresetTable kDocumentKeys;
// One voice object (fields of VoiceSettings, its GlottalSettings included).
extern const PresetTable kVoiceKeys;
// "group1" and "group2" (fields of BusSettings).
extern const PresetTable kBusKeys;
// The mastering sections; each starts with "preset_idx".
extern const PresetTable kCompressionKeys;
extern const PresetTable kEqualiserKeys;
extern const PresetTable kReverbKeys;

// The field of key in record.
template <typename T>
T* presetField(void* record, size_t offset)
{
    return reinterpret_cast<T*>(static_cast<char*>(record) + offset);
}

template <typename T>
const T* presetField(const void* record, size_t offset)
{
    return reinterpret_cast<const T*>(static_cast<const char*>(record) + offset);
}
