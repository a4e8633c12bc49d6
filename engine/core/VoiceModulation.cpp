#include "engine/core/VoiceModulation.h"

#include <cmath>

#include "engine/core/EngineMath.h"

namespace
{
constexpr float kPatternLength = 60.0f;  // positions of the "eq" and "panData" patterns

void advanceSpectralEq(const VoiceSettings* voice, VoiceRunningState* v)
{
    const float speed = std::fabs(voice->eqSpeed / 100.0f);
    v->eqIncrement = voice->spectralEqType == 2 ? -speed : speed;
    switch (voice->spectralEqType)
    {
    case 1:
        v->eqPhase = std::fmod(v->eqPhase + v->eqIncrement, kTwoPi);
        v->eqOffset = std::sin(v->eqPhase) * voice->eqAmount;
        break;
    case 2:
    case 3:
        // The remainder keeps the sign: "Always up" runs through negative
        // positions, which the pattern reader wraps.
        v->eqPhase = std::fmod(v->eqPhase + v->eqIncrement, kPatternLength);
        v->eqOffset = v->eqPhase;
        break;
    default:
        v->eqOffset = 0.0f;
        break;
    }
    if (std::isnan(v->eqPhase))
        v->eqPhase = 0.0f;
    // The offset indexes the pattern: never hand on a non-finite one.
    if (!std::isfinite(v->eqOffset))
        v->eqOffset = 0.0f;
}

void advancePan(const VoiceSettings* voice, VoiceRunningState* v)
{
    const float speed = voice->panLfoSpeed / 100.0f;
    switch (voice->panningType)
    {
    case 2:
        // Moves down through 0..60; the remainder (rather than adding 60
        // until positive) bounds the phase for any speed and either sign.
        v->panPhase = std::fmod(v->panPhase - speed, kPatternLength);
        if (v->panPhase < 0.0f)
            v->panPhase += kPatternLength;
        v->panOffset = v->panPhase;
        break;
    case 3:
        v->panPhase = std::fmod(speed + v->panPhase, kPatternLength);
        v->panOffset = v->panPhase;
        break;
    case 4:
        v->panPhase = std::fmod(speed * kTwoPi + v->panPhase, kTwoPi);
        v->panOffset = std::sin(v->panPhase) * voice->panLfoAmount;
        break;
    default:
        v->panPhase = 0.0f;
        v->panOffset = 0.0f;
        break;
    }
    if (!std::isfinite(v->panPhase) || !std::isfinite(v->panOffset))
    {
        v->panPhase = 0.0f;
        v->panOffset = 0.0f;
    }
}
} // namespace

void advanceVoiceModulators(const EngineSettings* settings, RunningState* running)
{
    const int count = activeVoiceCount(settings);
    for (int i = 0; i < count; ++i)
    {
        advanceSpectralEq(&settings->voices[i], &running->voices[i]);
        advancePan(&settings->voices[i], &running->voices[i]);
    }
}
