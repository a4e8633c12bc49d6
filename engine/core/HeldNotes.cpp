/*
 * Keeps the held MIDI notes as an ascending, duplicate-free list and applies them to each hop in
 * two calls around the corrector. heldNotesBeforeHop runs before it picks targets, passing the
 * pitch-class mask in target mode. heldNotesAfterHop runs after it, overriding harmony voices'
 * ratios and ramping their levels. The levels and voice notes persist across hops, so a released
 * note fades out instead of cutting off.
 */
#include "engine/core/HeldNotes.h"

#include <cmath>
#include <cstdlib>

#include "engine/core/PitchCorrector.h"

HeldNotes* heldNotesCreate(const EngineConfig* config)
{
    HeldNotes* h = (HeldNotes*)std::calloc(1, sizeof(HeldNotes));
    if (h == nullptr)
        return nullptr;
    // With hopSize 256 at 48000 Hz a hop lasts about 5.3 ms, so the step is about 0.107 and a full
    // swing takes about ten hops; a step above 1 is capped so one hop never overshoots.
    const float hopSeconds = (float)config->hopSize / (float)config->sampleRate;
    const float step = hopSeconds / kHeldNoteReleaseSeconds;
    h->levelStep = step < 1.0f ? step : 1.0f;
    for (int v = 0; v < kMaxVoices; ++v)
    {
        h->levels[v] = 1.0f;
        h->voiceNotes[v] = -1;
    }
    return h;
}

void heldNotesDestroy(HeldNotes* held)
{
    std::free(held);
}

void heldNotesSet(HeldNotes* h, const int32_t* notes, const int32_t* velocities, int count)
{
    h->count = 0;
    if (notes == nullptr)
        return;
    // The first kMaxHeldNotes valid, distinct notes win; later ones are ignored.
    for (int i = 0; i < count && h->count < kMaxHeldNotes; ++i)
    {
        const int32_t note = notes[i];
        if (note < 0 || note > 127)
            continue;
        int32_t velocity = velocities != nullptr ? velocities[i] : 100;
        velocity = velocity < 1 ? 1 : (velocity > 127 ? 127 : velocity);
        // Insertion keeps the list ascending; a repeated note keeps its first velocity.
        int at = 0;
        while (at < h->count && h->notes[at] < note)
            ++at;
        if (at < h->count && h->notes[at] == note)
            continue;
        for (int j = h->count; j > at; --j)
        {
            h->notes[j] = h->notes[j - 1];
            h->velocities[j] = h->velocities[j - 1];
        }
        h->notes[at] = note;
        h->velocities[at] = velocity;
        ++h->count;
    }
}

void heldNotesSetMode(HeldNotes* h, int mode)
{
    h->mode = (mode == kMidiModeTarget || mode == kMidiModeHarmony) ? mode : kMidiModeOff;
}

int32_t heldNotesPitchClassMask(const HeldNotes* h)
{
    int32_t mask = 0;
    // Notes are 0..127, so the remainder is never negative and only bits 0..11 are set.
    for (int i = 0; i < h->count; ++i)
        mask |= 1 << (h->notes[i] % 12);
    return mask;
}

void heldNotesBeforeHop(HeldNotes* h, PitchCorrector* corrector)
{
    const int32_t mask = h->mode == kMidiModeTarget ? heldNotesPitchClassMask(h) : 0;
    // The corrector is called only when the mask changes, not on every hop.
    if (mask == h->appliedMask)
        return;
    correctorSetHeldPitchClasses(corrector, mask);
    h->appliedMask = mask;
}

void heldNotesAfterHop(HeldNotes* h, const HopAnalysis* hop, const EngineSettings* settings,
                       float ratios[kMaxVoices], float gainsDb[kMaxVoices])
{
    if (h->mode != kMidiModeHarmony)
    {
        for (int v = 0; v < kMaxVoices; ++v)
        {
            h->levels[v] = 1.0f;
            h->voiceNotes[v] = -1;
            gainsDb[v] = 0.0f;
        }
        return;
    }
    const int count = activeVoiceCount(settings);
    const bool pitched = hop->voiced && hop->f0Hz > 0.0f && std::isfinite(hop->f0Hz);
    // Voice 0 is the lead and is never faded here.
    gainsDb[0] = 0.0f;
    for (int v = 1; v < kMaxVoices; ++v)
    {
        // The lowest held note goes to voice 1, the next to voice 2, and so on.
        const int note = v - 1;
        float target = 0.0f;
        if (v < count && note < h->count)
        {
            // Velocity 1 gives 10^(-12/20) ≈ 0.25, velocity 64 gives about 0.5 (-6 dB), velocity
            // 127 gives 1.
            target = std::pow(10.0f, -12.0f * (1.0f - (float)(h->velocities[note] - 1) / 126.0f) / 20.0f);
            h->voiceNotes[v] = h->notes[note];
        }
        // A voice fading out keeps singing the note it had. A voice that
        // never had one is silent from the start.
        float& level = h->levels[v];
        // An unpitched hop leaves the ratio the corrector wrote; a voice with no note is held at
        // level 0.
        if (h->voiceNotes[v] < 0)
            level = 0.0f;
        else if (pitched)
            ratios[v] = 440.0f * std::pow(2.0f, ((float)h->voiceNotes[v] - 69.0f) / 12.0f) / hop->f0Hz;
        if (level < target)
            level = level + h->levelStep < target ? level + h->levelStep : target;
        else if (level > target)
            level = level - h->levelStep > target ? level - h->levelStep : target;
        // The floor keeps log10 away from 0.
        gainsDb[v] = level > 1e-6f ? 20.0f * std::log10(level) : kSilentVoiceDb;
    }
}
