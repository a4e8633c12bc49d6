#include "presets/StateDocument.h"

#include <nlohmann/json.hpp>

#include "presets/PresetKeys.h"

namespace
{

using json = nlohmann::json;

// Reals are widened from single precision, so a held 0.9f is written as
// 0.8999999761581421 and reads back to the same float. Non-finite reals are
// written as null (and read back as 0) rather than as text no JSON reader
// accepts.
json real(float value)
{
    return json(static_cast<double>(value));
}

json writeKeys(const PresetTable& table, const void* record, const EngineSettings& settings);

json arrayValue(const PresetKey& key, const void* record)
{
    int count = key.written;
    if (key.rule == PresetRule::CountsElements)
    {
        // Only the slots the count covers: reading the array back restores
        // the count from its length.
        const int32_t held = *presetField<int32_t>(record, key.countOffset);
        count = held < 0 ? 0 : (held > key.capacity ? key.capacity : held);
    }
    json array = json::array();
    for (int k = 0; k < count; ++k)
    {
        if (key.kind == PresetKind::Ints)
            array.push_back(presetField<int32_t>(record, key.offset)[k]);
        else
            array.push_back(real(presetField<float>(record, key.offset)[k]));
    }
    return array;
}

// Writes the object of one section key of the document into doc (voices,
// a bus, a mastering section).
void writeSection(json& doc, const PresetKey& key, const EngineSettings& s)
{
    switch (key.kind)
    {
    case PresetKind::Voices:
    {
        // Only the active voices; never more than the eight records hold.
        json voices = json::array();
        const int count = activeVoiceCount(&s);
        for (int v = 0; v < count; ++v)
            voices.push_back(writeKeys(*key.section, &s.voices[v], s));
        doc[key.name] = voices;
        break;
    }
    case PresetKind::Bus:
    {
        // A bus is saved when its group is marked used or an active voice
        // sings in it. The marks are only recounted once audio has run, so
        // a state saved before playback would otherwise drop the buses and
        // come back with their gains and effects reset.
        int32_t voiceInGroup[2] = { 0, 0 };
        int32_t anyPsola = 0;
        countVoiceGroups(&s, &voiceInGroup[0], &voiceInGroup[1], &anyPsola);
        if (*presetField<int32_t>(&s, key.countOffset) != 0 || voiceInGroup[key.group] != 0)
            doc[key.name] = writeKeys(*key.section, presetField<char>(&s, key.offset), s);
        break;
    }
    case PresetKind::Mastering:
        doc[key.name] = writeKeys(*key.section, presetField<char>(&s, key.offset), s);
        break;
    default:
        break;
    }
}

json writeKeys(const PresetTable& table, const void* record, const EngineSettings& settings)
{
    json o = json::object();
    for (int i = 0; i < table.count; ++i)
    {
        const PresetKey& key = table.keys[i];
        switch (key.kind)
        {
        case PresetKind::Int:
        case PresetKind::IntViaFloat:
            o[key.name] = *presetField<int32_t>(record, key.offset);
            break;
        case PresetKind::Real:
            o[key.name] = real(*presetField<float>(record, key.offset));
            break;
        case PresetKind::Reals:
        case PresetKind::IntReals:
        case PresetKind::Ints:
            o[key.name] = arrayValue(key, record);
            break;
        case PresetKind::Voices:
        case PresetKind::Bus:
        case PresetKind::Mastering:
            writeSection(o, key, settings);
            break;
        }
    }
    return o;
}

} // namespace

std::string stateDocumentWrite(const EngineSettings& settings, int key, int scaleIndex, int scaleLength,
                               float strength)
{
    // The document holds what a read must turn back into these settings:
    // the key, scale and strength selected now, the harmony in degrees of that scale,
    // and the bus gains without the "levelAdjustment" that reading adds.
    EngineSettings s = settings;
    s.tonicPitchClass = key;
    s.suggestedScaleIdx = scaleIndex;
    s.presetScaleLength = scaleLength;
    s.correctionStrength = strength;
    s.masteringOn = settings.masteringOn != 0 ? 1 : 0;
    for (int v = 0; v < kMaxVoices; ++v)
        for (int k = 0; k < kHarmonySlots; ++k)
            s.voices[v].harmony[k] = s.voices[v].voiceMap[k];
    s.group1.busGain -= s.levelAdjustment;
    s.group2.busGain -= s.levelAdjustment;
    return writeKeys(kDocumentKeys, &s, s).dump();
}
