#include "presets/PresetReader.h"

#include <cjson/cJSON.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "engine/SettingsDefaults.h"
#include "presets/PresetKeys.h"

namespace
{

// Conversions of the reading rules: integers take the integer part (toward
// zero, saturated to the 32-bit range), true reads 1 for integers; reals are
// narrowed to single precision; anything that is not a number reads 0.
int32_t toInt(const cJSON* item)
{
    if (cJSON_IsNumber(item))
    {
        const double d = item->valuedouble;
        if (d != d)
            return 0;
        if (d >= 2147483647.0)
            return INT32_MAX;
        if (d <= -2147483648.0)
            return INT32_MIN;
        return (int32_t)d;
    }
    return cJSON_IsTrue(item) ? 1 : 0;
}

float toReal(const cJSON* item)
{
    return cJSON_IsNumber(item) ? (float)item->valuedouble : 0.0f;
}

int arrayCount(const cJSON* array)
{
    int n = 0;
    for (const cJSON* e = array->child; e != nullptr; e = e->next)
        ++n;
    return n;
}

// One read in progress. Every lookup goes through an owner (the document, a
// voice object or a section) whose name appears in the error text, and the
// first problem found stops the read.
class Reader
{
public:
    Reader(char* error, size_t errorLen, const MasteringPresetTable* table)
        : error_(error), errorLen_(errorLen), table_(table)
    {
    }

    // The rows a mastering section may name.
    const MasteringPresetTable* table() const { return table_; }

    __attribute__((format(printf, 2, 3))) bool fail(const char* fmt, ...)
    {
        if (error_ != nullptr && errorLen_ > 0)
        {
            int n = std::snprintf(error_, errorLen_, "Preset rejected: ");
            if (n >= 0 && (size_t)n < errorLen_)
            {
                va_list args;
                va_start(args, fmt);
                std::vsnprintf(error_ + n, errorLen_ - (size_t)n, fmt, args);
                va_end(args);
            }
        }
        return false;
    }

    // Required keys: absent is malformed; present with any type is read by
    // the conversion rules.
    bool reqInt(const cJSON* obj, const char* owner, const char* key, int32_t* out)
    {
        const cJSON* item = cJSON_GetObjectItem(obj, key);
        if (item == nullptr)
            return fail("%s lacks \"%s\"", owner, key);
        *out = toInt(item);
        return true;
    }

    bool reqReal(const cJSON* obj, const char* owner, const char* key, float* out)
    {
        const cJSON* item = cJSON_GetObjectItem(obj, key);
        if (item == nullptr)
            return fail("%s lacks \"%s\"", owner, key);
        *out = toReal(item);
        return true;
    }

    // Required array of at least minCount elements; returns it, or null after
    // recording the problem.
    const cJSON* reqArray(const cJSON* obj, const char* owner, const char* key, int minCount)
    {
        const cJSON* item = cJSON_GetObjectItem(obj, key);
        if (item == nullptr)
        {
            fail("%s lacks \"%s\"", owner, key);
            return nullptr;
        }
        return checkArray(item, owner, key, minCount);
    }

    // An optional array: null when absent (no problem), else checked as above.
    // *bad tells a rejected array from an absent one.
    const cJSON* optArray(const cJSON* obj, const char* owner, const char* key, int minCount, bool* bad)
    {
        *bad = false;
        const cJSON* item = cJSON_GetObjectItem(obj, key);
        if (item == nullptr)
            return nullptr;
        const cJSON* array = checkArray(item, owner, key, minCount);
        *bad = array == nullptr;
        return array;
    }

    const cJSON* checkArray(const cJSON* item, const char* owner, const char* key, int minCount)
    {
        if (!cJSON_IsArray(item))
        {
            fail("%s \"%s\" is not an array", owner, key);
            return nullptr;
        }
        const int n = arrayCount(item);
        if (n < minCount)
        {
            fail("%s \"%s\" has %d elements, needs %d", owner, key, n, minCount);
            return nullptr;
        }
        return item;
    }

private:
    char* error_;
    size_t errorLen_;
    const MasteringPresetTable* table_;
};

// Fills at most capacity reals from the array's first elements; returns how
// many were filled.
int fillReals(const cJSON* array, float* out, int capacity)
{
    int k = 0;
    for (const cJSON* e = array->child; e != nullptr && k < capacity; e = e->next)
        out[k++] = toReal(e);
    return k;
}

// The integer part, passed through single precision (large values round to
// the nearest float, then saturate to the 32-bit range).
int32_t intViaFloat(const cJSON* item)
{
    const float viaFloat = (float)toInt(item);
    return viaFloat >= 2147483648.0f ? INT32_MAX : (int32_t)viaFloat;
}

// Reads one array key into its field; false after recording a problem.
bool readArray(Reader& r, const cJSON* obj, const char* owner, const PresetKey& key, void* record)
{
    bool bad = false;
    const cJSON* array = nullptr;
    if (key.required)
        array = r.reqArray(obj, owner, key.name, key.minCount);
    else
        array = r.optArray(obj, owner, key.name, key.minCount, &bad);
    if (array == nullptr && (key.required || bad))
        return false;

    if (key.rule == PresetRule::ZeroFirst)
        for (int k = 0; k < key.capacity; ++k)
            presetField<float>(record, key.offset)[k] = 0.0f;
    if (array == nullptr)
        return true; // absent and optional: the field keeps its values

    int filled = 0;
    switch (key.kind)
    {
    case PresetKind::Reals:
        filled = fillReals(array, presetField<float>(record, key.offset), key.capacity);
        break;
    case PresetKind::IntReals:
        for (const cJSON* e = array->child; e != nullptr && filled < key.capacity; e = e->next)
            presetField<float>(record, key.offset)[filled++] = (float)toInt(e);
        break;
    case PresetKind::Ints:
        for (const cJSON* e = array->child; e != nullptr && filled < key.capacity; e = e->next)
            presetField<int32_t>(record, key.offset)[filled++] = toInt(e);
        break;
    default:
        break;
    }

    float* reals = presetField<float>(record, key.offset);
    if (key.rule == PresetRule::CopyFirstAfter)
        reals[key.capacity] = reals[0];
    else if (key.rule == PresetRule::CopyLastAfter)
        reals[key.capacity] = reals[key.capacity - 1];
    else if (key.rule == PresetRule::CountsElements)
        *presetField<int32_t>(record, key.countOffset) = filled;
    return true;
}

// Reads one scalar key into its field; false after recording a problem.
bool readScalar(Reader& r, const cJSON* obj, const char* owner, const PresetKey& key, void* record)
{
    const cJSON* item = cJSON_GetObjectItem(obj, key.name);
    if (item == nullptr && key.required)
        return r.fail("%s lacks \"%s\"", owner, key.name);
    switch (key.kind)
    {
    case PresetKind::Int:
        *presetField<int32_t>(record, key.offset) = item != nullptr ? toInt(item) : (int32_t)key.whenAbsent;
        break;
    case PresetKind::IntViaFloat:
        *presetField<int32_t>(record, key.offset) = item != nullptr ? intViaFloat(item) : (int32_t)key.whenAbsent;
        break;
    case PresetKind::Real:
        *presetField<float>(record, key.offset) = item != nullptr ? toReal(item) : key.whenAbsent;
        break;
    default:
        break;
    }
    return true;
}

bool readSection(Reader& r, const cJSON* doc, const PresetKey& key, EngineSettings* s);

// Reads the keys of table from obj into record, in the table's order.
// Sections (voices, buses, mastering) only occur in the document table,
// whose record is the EngineSettings.
bool readKeys(Reader& r, const cJSON* obj, const char* owner, const PresetTable& table, void* record)
{
    for (int i = 0; i < table.count; ++i)
    {
        const PresetKey& key = table.keys[i];
        switch (key.kind)
        {
        case PresetKind::Int:
        case PresetKind::IntViaFloat:
        case PresetKind::Real:
            if (key.rule == PresetRule::WhenPanning && ((const VoiceSettings*)record)->panningType <= 0)
                break;
            if (!readScalar(r, obj, owner, key, record))
                return false;
            if (key.rule == PresetRule::VoiceCount)
            {
                const int32_t n = *presetField<int32_t>(record, key.offset);
                if (n < 1 || n > kMaxVoices)
                    return r.fail("\"%s\" is %d, must be 1 to %d", key.name, (int)n, kMaxVoices);
            }
            break;
        case PresetKind::Reals:
        case PresetKind::IntReals:
        case PresetKind::Ints:
            if (!readArray(r, obj, owner, key, record))
                return false;
            break;
        case PresetKind::Voices:
        case PresetKind::Bus:
        case PresetKind::Mastering:
            if (!readSection(r, obj, key, static_cast<EngineSettings*>(record)))
                return false;
            break;
        }
    }
    return true;
}

bool readVoice(Reader& r, const cJSON* obj, int index, VoiceSettings* v)
{
    char owner[32];
    std::snprintf(owner, sizeof owner, "voice %d", index + 1);
    if (!cJSON_IsObject(obj))
        return r.fail("%s is not an object", owner);
    // The running values a document restarts are restarted by the engine
    // when it commits the document (runningStateRestart).
    return readKeys(r, obj, owner, kVoiceKeys, v);
}

bool readVoices(Reader& r, const cJSON* doc, const PresetKey& key, EngineSettings* s)
{
    const cJSON* voices = r.reqArray(doc, "document", key.name, 0);
    if (voices == nullptr)
        return false;
    const int listed = arrayCount(voices);
    if (listed < s->numVoices)
        return r.fail("\"voices\" lists %d voice objects, \"numVoices\" is %d", listed, (int)s->numVoices);
    const cJSON* obj = voices->child;
    for (int v = 0; v < s->numVoices; ++v, obj = obj->next)
        if (!readVoice(r, obj, v, &s->voices[v]))
            return false;
    // The group marks follow the voices read; a missing bus section clears
    // its mark.
    countVoiceGroups(s, &s->group0Used, &s->group1Used, &s->anyPsolaVoice);
    return true;
}

bool readBus(Reader& r, const cJSON* doc, const PresetKey& key, EngineSettings* s)
{
    BusSettings* b = presetField<BusSettings>(s, key.offset);
    const cJSON* section = cJSON_GetObjectItem(doc, key.name);
    if (section == nullptr)
    {
        b->distortionOn = 0;
        b->chopperOn = 0;
        b->stereoDelaySend = 0.0f;
        b->sendActive = 0;
        b->reserved = 0;
        *presetField<int32_t>(s, key.countOffset) = 0;
        return true;
    }
    char owner[24];
    std::snprintf(owner, sizeof owner, "\"%s\"", key.name);
    if (!cJSON_IsObject(section))
        return r.fail("%s is not an object", owner);
    if (!readKeys(r, section, owner, kBusKeys, b))
        return false;
    b->busGain += s->levelAdjustment;
    b->sendActive = b->stereoDelaySend > 0.0f ? 1 : 0;
    b->reserved = 0;
    return true;
}

bool isTableRow(int32_t idx)
{
    return idx >= 0 && idx < kMasteringPresetRows;
}

// A mastering section either names a table row ("preset_idx" 0 to 5) or,
// with any other index, carries its own values. Absent: the default row.
bool readMastering(Reader& r, const cJSON* doc, const PresetKey& key, EngineSettings* s,
                   const MasteringPresetTable* table)
{
    const cJSON* section = cJSON_GetObjectItem(doc, key.name);
    char owner[40];
    std::snprintf(owner, sizeof owner, "\"%s\"", key.name);
    if (section != nullptr && !cJSON_IsObject(section))
        return r.fail("%s is not an object", owner);

    int32_t idx = -1;
    if (section != nullptr)
    {
        if (!r.reqInt(section, owner, "preset_idx", &idx))
            return false;
    }
    switch (key.mastering)
    {
    case MasteringSection::Compression:
        if (section == nullptr || isTableRow(idx))
        {
            s->compression = table->compression[section == nullptr ? kDefaultCompressionRow : idx];
            return true;
        }
        break;
    case MasteringSection::Equaliser:
        if (section == nullptr || isTableRow(idx))
        {
            s->eq = table->eq[section == nullptr ? kDefaultEqRow : idx];
            return true;
        }
        break;
    case MasteringSection::Reverb:
        if (section == nullptr || isTableRow(idx))
        {
            s->reverb = table->reverb[section == nullptr ? kDefaultReverbRow : idx];
            return true;
        }
        break;
    }
    // Own values: every key of the section, "preset_idx" (kept as given)
    // included.
    return readKeys(r, section, owner, *key.section, presetField<char>(s, key.offset));
}

bool readSection(Reader& r, const cJSON* doc, const PresetKey& key, EngineSettings* s)
{
    switch (key.kind)
    {
    case PresetKind::Voices:
        return readVoices(r, doc, key, s);
    case PresetKind::Bus:
        return readBus(r, doc, key, s);
    case PresetKind::Mastering:
        return readMastering(r, doc, key, s, r.table());
    default:
        return false;
    }
}

} // namespace

int presetReadDocument(const cJSON* doc, EngineSettings* settings, const MasteringPresetTable* table, char* error,
                       size_t errorLen)
{
    if (error != nullptr && errorLen > 0)
        error[0] = '\0';
    Reader r(error, errorLen, table);
    if (settings == nullptr || table == nullptr)
    {
        r.fail("no settings record to read into");
        return -3;
    }
    if (!cJSON_IsObject(doc))
    {
        r.fail("the document is not a JSON object");
        return -3;
    }

    // Read into a copy and commit only a complete read, so a rejected
    // document changes nothing.
    EngineSettings s = *settings;

    for (int v = 0; v < kMaxVoices; ++v)
        settingsResetVoice(&s.voices[v]);
    settingsResetBus(&s.group1);
    settingsResetBus(&s.group2);

    if (!readKeys(r, doc, "document", kDocumentKeys, &s))
        return -3;

    s.noDelaySend = settingsNoDelaySend(&s);

    *settings = s;
    return 0;
}
