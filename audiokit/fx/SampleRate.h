// Private to the audiokit effects: the rate an effect is built for.
#pragma once

#include <cmath>

namespace audiokit
{
// A host may hand over a rate of 0 or worse before it is prepared: the
// effects then run at 44.1 kHz rather than dividing by it.
inline double usableSampleRate(double sampleRate) noexcept
{
    return (std::isfinite(sampleRate) && sampleRate > 0.0) ? sampleRate : 44100.0;
}
} // namespace audiokit
