/*
 * Turns the song position into one LFO value per hop. `glottalLfoInit` must run first, and
 * `glottalLfoConfigure` stores the settings, with non-finite ones becoming 0. `glottalLfoAdvance`
 * takes the phase from beat plus tick/100 times rate, picks a shape by type, and scales it by
 * depth and a linear fade-in.
 */
#include "engine/synthesis/GlottalLfo.h"

#include <cmath>
#include <cstring>

#include "engine/synthesis/FmOperator.h"

void glottalLfoInit(GlottalLfo* lfo, const SineTable* table, float sampleRate)
{
    std::memset(lfo, 0, sizeof(*lfo));
    lfo->sineTable = table;
    lfo->sampleRate = sampleRate;
}

void glottalLfoConfigure(GlottalLfo* lfo, int32_t type, float rate, float depth, float onsetTime)
{
    lfo->type = type;
    lfo->rate = std::isfinite(rate) ? rate : 0.0f;
    lfo->depth = std::isfinite(depth) ? depth : 0.0f;
    lfo->onsetTime = std::isfinite(onsetTime) ? onsetTime : 0.0f;
}

void glottalLfoAdvance(GlottalLfo* lfo, int32_t beat, int32_t tick, int32_t hopSize)
{
    // Double precision: 32 beats times a fast rate leave few bits for the
    // fraction in single precision.
    const double position = ((double)tick / 100.0 + (double)beat) * (double)lfo->rate;
    // Fractional cycle: beat 3, tick 50, rate 0.5 gives 1.75, so the phase is 0.75.
    lfo->phase = (float)(position - std::floor(position));
    // An infinite position makes the subtraction NaN, so the phase falls back to 0.
    if (!(lfo->phase >= 0.0f && lfo->phase < 1.0f))
        lfo->phase = 0.0f;
    lfo->elapsed += (float)hopSize / lfo->sampleRate;
    // An onsetTime of 0 or less means no fade-in.
    const float fade = lfo->onsetTime > 0.0f ? std::fmin(lfo->elapsed / lfo->onsetTime, 1.0f) : 1.0f;
    float shape;
    switch (lfo->type)
    {
    case 0:
        shape = tableCosCycles(lfo->sineTable, lfo->phase);
        break;
    case 1:
        // Phase 0 gives -1 here, and 0.5 gives +1, before the sign flip.
        shape = 1.0f - 4.0f * std::fabs(lfo->phase - 0.5f);
        shape = -shape;  // starts at +1 like the cosine
        break;
    case 2:
        shape = 2.0f * lfo->phase - 1.0f;
        break;
    case 3:
        shape = lfo->phase < 0.5f ? 1.0f : -1.0f;
        break;
    default:
        shape = 0.0f;
        break;
    }
    lfo->value = lfo->depth * shape * fade;
}
