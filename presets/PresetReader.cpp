#include "presets/PresetReader.h"

#include <cjson/cJSON.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "presets/SettingsDefaults.h"

namespace
{

constexpr float kDefaultDistortionPostGain = 0.15915494f; // 1 / (2 pi)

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
    Reader(char* error, size_t errorLen) : error_(error), errorLen_(errorLen) {}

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
};

int32_t optInt(const cJSON* obj, const char* key, int32_t whenAbsent)
{
    const cJSON* item = cJSON_GetObjectItem(obj, key);
    return item != nullptr ? toInt(item) : whenAbsent;
}

float optReal(const cJSON* obj, const char* key, float whenAbsent)
{
    const cJSON* item = cJSON_GetObjectItem(obj, key);
    return item != nullptr ? toReal(item) : whenAbsent;
}

// Fills at most capacity reals from the array's first elements; returns how
// many were filled.
int fillReals(const cJSON* array, float* out, int capacity)
{
    int k = 0;
    for (const cJSON* e = array->child; e != nullptr && k < capacity; e = e->next)
        out[k++] = toReal(e);
    return k;
}

bool readGlobals(Reader& r, const cJSON* doc, EngineSettings* s)
{
    const char* owner = "document";
    if (!r.reqInt(doc, owner, "numVoices", &s->numVoices))
        return false;
    if (s->numVoices < 1 || s->numVoices > kMaxVoices)
        return r.fail("\"numVoices\" is %d, must be 1 to %d", (int)s->numVoices, kMaxVoices);
    s->engineVersion = optInt(doc, "engineVersion", 10);
    s->presetSelectionIndex = optInt(doc, "presetSelectionIndex", -1);
    // Out-of-table scale indices and tonics are stored as read; the engine
    // only acts on values inside its tables.
    s->suggestedScaleIdx = optInt(doc, "suggestedScaleIdx", -1);
    if (!r.reqInt(doc, owner, "tempo", &s->tempo))
        return false;
    if (!r.reqInt(doc, owner, "presetScaleLength", &s->presetScaleLength))
        return false;
    s->tonicPitchClass = optInt(doc, "tonicPitchClass", -1);
    s->nrThreshold = optReal(doc, "nrThreshold", 12.0f);
    s->nrRatio = optReal(doc, "nrRatio", 2.0f);
    s->vcoStrategy = optInt(doc, "vcoStrategy", 0);
    s->levelAdjustment = optReal(doc, "levelAdjustment", 0.0f);
    s->vtfAlterationAlgo = optInt(doc, "vtfAlterationAlgo", 0);
    s->vtfMultiplier = optReal(doc, "vtfMultiplier", 1.0f);
    s->usesVtfModel = optInt(doc, "usesVtfModel", 0);
    s->maxNoiseJitter = optReal(doc, "maxNoiseJitter", 0.0f);
    s->usesArp = optInt(doc, "usesArp", 0);
    s->usesPitchCorrection = optInt(doc, "usesPitchCorrection", 1);
    return true;
}

bool readPostVtfEq(Reader& r, const cJSON* doc, EngineSettings* s)
{
    bool bad = false;
    const cJSON* array = r.optArray(doc, "document", "postVtfEq", kPostVtfEqPoints, &bad);
    if (bad)
        return false;
    for (int k = 0; k < kPostVtfEqPoints; ++k)
        s->postVtfEq[k] = 0.0f;
    if (array != nullptr)
        fillReals(array, s->postVtfEq, kPostVtfEqPoints);
    return true;
}

bool readVoice(Reader& r, const cJSON* obj, int index, EngineSettings* s)
{
    char owner[32];
    std::snprintf(owner, sizeof owner, "voice %d", index + 1);
    if (!cJSON_IsObject(obj))
        return r.fail("%s is not an object", owner);

    VoiceSettings* v = &s->voices[index];
    GlottalSettings* g = &v->glottal;

    if (!r.reqInt(obj, owner, "synthesisType", &v->synthesisType))
        return false;

    g->glottalSynthType = optInt(obj, "glottalSynthType", -1);
    g->continuous1DefaultValue = optReal(obj, "continuous1DefaultValue", 0.5f);
    g->glottalJitter = optReal(obj, "glottalJitter", 0.0f);
    g->glottalShimmer = optReal(obj, "glottalShimmer", 0.0f);
    g->rdWiggle = optReal(obj, "rdWiggle", 0.0f);
    v->lfoType = optInt(obj, "lfoType", 0);
    v->lfoFreq = optReal(obj, "lfoFreq", 0.0f);
    v->lfoDepth = optReal(obj, "lfoDepth", 0.0f);
    v->lfoOnsetTime = optReal(obj, "lfoOnsetTime", 0.0f);
    v->useTonicScaleDegree = optInt(obj, "useTonicScaleDegree", 0);

    v->resynthesisGroup = optInt(obj, "resynthesisGroup", 0);

    if (!r.reqReal(obj, owner, "unvoicedGainDb", &v->unvoicedGainDb) ||
        !r.reqReal(obj, owner, "hiPassNoiseGainDb", &v->hiPassNoiseGainDb))
        return false;

    // The integer part, passed through single precision (large values round
    // to the nearest float, then saturate to the 32-bit range).
    int32_t maxSinusoids = 0;
    if (!r.reqInt(obj, owner, "maxSinusoids", &maxSinusoids))
        return false;
    const float viaFloat = (float)maxSinusoids;
    v->maxSinusoids = viaFloat >= 2147483648.0f ? INT32_MAX : (int32_t)viaFloat;

    if (!r.reqReal(obj, owner, "voiceAdjustmentDb", &v->voiceAdjustmentDb) ||
        !r.reqInt(obj, owner, "reverseGrain", &v->reverseGrain))
        return false;
    v->skipNoise = optInt(obj, "skipNoise", 0);

    if (!r.reqInt(obj, owner, "vibratoStrategy", &v->vibratoStrategy))
        return false;
    v->vibratoTime = 0.0f;
    if (!r.reqReal(obj, owner, "vibratoAmplitude", &v->vibratoAmplitude) ||
        !r.reqReal(obj, owner, "vibratoFrequency", &v->vibratoFrequency) ||
        !r.reqReal(obj, owner, "vibratoAttackSec", &v->vibratoAttackSec) ||
        !r.reqInt(obj, owner, "frequencyStrategy", &v->frequencyStrategy) ||
        !r.reqReal(obj, owner, "stretchCoefficient", &v->stretchCoefficient))
        return false;

    // Absent: the reset ratios stay and so does their count. Present: the
    // element count (up to the 32 slots) becomes the count.
    bool bad = false;
    const cJSON* ratios = r.optArray(obj, owner, "harmRatios", 0, &bad);
    if (bad)
        return false;
    if (ratios != nullptr)
        v->numHarmRatios = fillReals(ratios, v->harmRatios, kHarmRatioCount);

    v->noiseShiftAmountHz = optReal(obj, "noiseShiftAmountHz", 0.0f);

    if (!r.reqInt(obj, owner, "formantStrategy", &v->formantStrategy) ||
        !r.reqReal(obj, owner, "formantPivot", &v->formantPivot) ||
        !r.reqReal(obj, owner, "formantMul", &v->formantMul) ||
        !r.reqReal(obj, owner, "formantConstant", &v->formantConstant) ||
        !r.reqInt(obj, owner, "spectralEqType", &v->spectralEqType) ||
        !r.reqReal(obj, owner, "eqSpeed", &v->eqSpeed) ||
        !r.reqReal(obj, owner, "eqAmount", &v->eqAmount))
        return false;
    v->eqPhase = 0.0f; // spectral-EQ LFO phase

    const cJSON* eq = r.reqArray(obj, owner, "eq", kEqPoints);
    if (eq == nullptr)
        return false;
    fillReals(eq, v->eq, kEqPoints);
    v->eq[kEqPoints] = v->eq[0];

    if (!r.reqReal(obj, owner, "evidenceThreshold", &v->evidenceThreshold) ||
        !r.reqReal(obj, owner, "clampFactor", &v->clampFactor) ||
        !r.reqInt(obj, owner, "panningType", &v->panningType))
        return false;
    if (v->panningType > 0)
    {
        v->panPhase = 0.0f;
        v->panOffset = 0.0f;
        if (!r.reqReal(obj, owner, "panLfoSpeed", &v->panLfoSpeed) ||
            !r.reqReal(obj, owner, "panLfoAmount", &v->panLfoAmount))
            return false;
    }

    const cJSON* pan = r.reqArray(obj, owner, "panData", 0);
    if (pan == nullptr)
        return false;
    fillReals(pan, v->panData, kPanPoints);
    v->panData[kPanPoints] = v->panData[kPanPoints - 1];

    const cJSON* harmonicEq = r.reqArray(obj, owner, "harmonicEq", kHarmonicEqPoints);
    if (harmonicEq == nullptr)
        return false;
    fillReals(harmonicEq, v->harmonicEq, kHarmonicEqPoints);

    const cJSON* harmony = r.reqArray(obj, owner, "harmony", kHarmonySlots);
    if (harmony == nullptr)
        return false;
    int k = 0;
    for (const cJSON* e = harmony->child; e != nullptr && k < kHarmonySlots; e = e->next)
        v->harmony[k++] = (float)toInt(e);

    const cJSON* sequencer = r.reqArray(obj, owner, "sequencer", kSequencerSteps);
    if (sequencer == nullptr)
        return false;
    fillReals(sequencer, v->sequencer, kSequencerSteps);
    return true;
}

bool readVoices(Reader& r, const cJSON* doc, EngineSettings* s)
{
    const cJSON* voices = r.reqArray(doc, "document", "voices", 0);
    if (voices == nullptr)
        return false;
    const int listed = arrayCount(voices);
    if (listed < s->numVoices)
        return r.fail("\"voices\" lists %d voice objects, \"numVoices\" is %d", listed, (int)s->numVoices);
    const cJSON* obj = voices->child;
    for (int v = 0; v < s->numVoices; ++v, obj = obj->next)
        if (!readVoice(r, obj, v, s))
            return false;
    return true;
}

bool readDelay(Reader& r, const cJSON* doc, EngineSettings* s)
{
    const char* owner = "document";
    return r.reqReal(doc, owner, "wetDry", &s->wetDry) && r.reqReal(doc, owner, "delayTimeRight", &s->delayTimeRight) &&
           r.reqReal(doc, owner, "delayFBRight", &s->delayFBRight) &&
           r.reqReal(doc, owner, "delayTimeLeft", &s->delayTimeLeft) &&
           r.reqReal(doc, owner, "delayFBLeft", &s->delayFBLeft) &&
           r.reqReal(doc, owner, "crossoverFB", &s->crossoverFB);
}

bool readBus(Reader& r, const cJSON* doc, const char* name, float levelAdjustment, BusSettings* b, int32_t* usedFlag)
{
    const cJSON* section = cJSON_GetObjectItem(doc, name);
    if (section == nullptr)
    {
        b->distortionOn = 0;
        b->chopperOn = 0;
        b->stereoDelaySend = 0.0f;
        b->sendActive = 0;
        b->reserved = 0;
        *usedFlag = 0;
        return true;
    }
    char owner[24];
    std::snprintf(owner, sizeof owner, "\"%s\"", name);
    if (!cJSON_IsObject(section))
        return r.fail("%s is not an object", owner);

    b->busGain = optReal(section, "busGain", 0.0f) + levelAdjustment;
    if (!r.reqInt(section, owner, "distortionOn", &b->distortionOn) ||
        !r.reqReal(section, owner, "distortionMultiplier", &b->distortionMultiplier))
        return false;
    b->distortionPostGain = optReal(section, "distortionPostGain", kDefaultDistortionPostGain);
    if (!r.reqReal(section, owner, "gateAttackTime", &b->gateAttackTime) ||
        !r.reqReal(section, owner, "gateHoldTime", &b->gateHoldTime) ||
        !r.reqReal(section, owner, "gateReleaseTime", &b->gateReleaseTime) ||
        !r.reqInt(section, owner, "chopperOn", &b->chopperOn))
        return false;
    const cJSON* gate = r.reqArray(section, owner, "gateSequencer", 0);
    if (gate == nullptr)
        return false;
    int k = 0;
    for (const cJSON* e = gate->child; e != nullptr && k < kGateSteps; e = e->next)
        b->gateSequencer[k++] = toInt(e);

    const cJSON* send = cJSON_GetObjectItem(section, "stereoDelaySend");
    b->stereoDelaySend = send != nullptr ? toReal(send) : 0.0f;
    b->sendActive = b->stereoDelaySend > 0.0f ? 1 : 0;
    b->reserved = 0;
    return true;
}

// A mastering section either names a table row ("preset_idx" 0 to 5) or,
// with any other index, carries its own values.
const cJSON* masteringSection(Reader& r, const cJSON* doc, const char* name, int32_t* presetIdx, bool* bad)
{
    *bad = false;
    const cJSON* section = cJSON_GetObjectItem(doc, name);
    if (section == nullptr)
        return nullptr;
    char owner[40];
    std::snprintf(owner, sizeof owner, "\"%s\"", name);
    if (!cJSON_IsObject(section))
    {
        *bad = true;
        r.fail("%s is not an object", owner);
        return nullptr;
    }
    if (!r.reqInt(section, owner, "preset_idx", presetIdx))
    {
        *bad = true;
        return nullptr;
    }
    return section;
}

bool isTableRow(int32_t idx)
{
    return idx >= 0 && idx < kMasteringPresetRows;
}

bool readMastering(Reader& r, const cJSON* doc, const MasteringPresetTable* table, EngineSettings* s)
{
    bool bad = false;
    int32_t idx = 0;

    const char* comp = "mastering_compression";
    const cJSON* section = masteringSection(r, doc, comp, &idx, &bad);
    if (bad)
        return false;
    if (section == nullptr)
        s->compression = table->compression[kDefaultCompressionRow];
    else if (isTableRow(idx))
        s->compression = table->compression[idx];
    else
    {
        CompressionSettings* c = &s->compression;
        const char* owner = "\"mastering_compression\"";
        c->preset_idx = idx;
        if (!r.reqInt(section, owner, "enabled", &c->enabled) ||
            !r.reqReal(section, owner, "attack_sec", &c->attack_sec) ||
            !r.reqReal(section, owner, "hp_cutoff", &c->hp_cutoff) ||
            !r.reqReal(section, owner, "input_gain", &c->input_gain) ||
            !r.reqReal(section, owner, "output_gain", &c->output_gain) ||
            !r.reqReal(section, owner, "ratio", &c->ratio) || !r.reqReal(section, owner, "wet_dry", &c->wet_dry) ||
            !r.reqReal(section, owner, "threshold_db", &c->threshold_db) ||
            !r.reqReal(section, owner, "release", &c->release))
            return false;
    }

    section = masteringSection(r, doc, "mastering_eq", &idx, &bad);
    if (bad)
        return false;
    if (section == nullptr)
        s->eq = table->eq[kDefaultEqRow];
    else if (isTableRow(idx))
        s->eq = table->eq[idx];
    else
    {
        EqSettings* e = &s->eq;
        const char* owner = "\"mastering_eq\"";
        e->preset_idx = idx;
        if (!r.reqInt(section, owner, "enabled", &e->enabled) ||
            !r.reqReal(section, owner, "band1_gain", &e->band1_gain) ||
            !r.reqReal(section, owner, "band2_gain", &e->band2_gain) ||
            !r.reqReal(section, owner, "band3_gain", &e->band3_gain) ||
            !r.reqReal(section, owner, "band4_gain", &e->band4_gain) ||
            !r.reqReal(section, owner, "band5_gain", &e->band5_gain) ||
            !r.reqReal(section, owner, "band6_gain", &e->band6_gain))
            return false;
    }

    section = masteringSection(r, doc, "mastering_reverb", &idx, &bad);
    if (bad)
        return false;
    if (section == nullptr)
        s->reverb = table->reverb[kDefaultReverbRow];
    else if (isTableRow(idx))
        s->reverb = table->reverb[idx];
    else
    {
        ReverbSettings* v = &s->reverb;
        const char* owner = "\"mastering_reverb\"";
        v->preset_idx = idx;
        if (!r.reqInt(section, owner, "enabled", &v->enabled) || !r.reqReal(section, owner, "damp", &v->damp) ||
            !r.reqReal(section, owner, "mix", &v->mix) || !r.reqReal(section, owner, "room_size", &v->room_size) ||
            !r.reqReal(section, owner, "width", &v->width))
            return false;
    }
    return true;
}

} // namespace

int presetReadDocument(const cJSON* doc, EngineSettings* settings, const MasteringPresetTable* table, char* error,
                       size_t errorLen)
{
    if (error != nullptr && errorLen > 0)
        error[0] = '\0';
    Reader r(error, errorLen);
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

    if (!readGlobals(r, doc, &s) || !readPostVtfEq(r, doc, &s))
        return -3;

    if (!readVoices(r, doc, &s) || !readDelay(r, doc, &s))
        return -3;
    // The group marks follow the voices read; a missing bus section clears
    // its mark below.
    countVoiceGroups(&s, &s.group0Used, &s.group1Used, &s.anyPsolaVoice);

    // "numVoices" is read a second time here; it is the same key, so it
    // cannot differ from the first read.
    if (!readBus(r, doc, "group1", s.levelAdjustment, &s.group1, &s.group0Used) ||
        !readBus(r, doc, "group2", s.levelAdjustment, &s.group2, &s.group1Used))
        return -3;

    if (!readMastering(r, doc, table, &s))
        return -3;

    s.noDelaySend = settingsNoDelaySend(&s);

    *settings = s;
    return 0;
}
