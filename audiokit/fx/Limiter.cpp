#include "audiokit/fx/Limiter.h"

#include <algorithm>
#include <cmath>

#include "audiokit/fx/FxVector.h"
#include "audiokit/fx/SampleRate.h"

namespace audiokit
{
struct Limiter::State
{
    // The reduction is kept as its distance from 1: near 1 a float gain has
    // too little resolution for a slow release to make progress.
    float reduction = 0.0f;
    float releaseCoeff = 0.0f; // per-frame decay of the gain's distance to 1
    bool enabled = true;
};

namespace
{
constexpr float kCeiling = Limiter::kCeiling;

// Below this distance from 1 the release snaps to exactly 1, so that the
// limiter becomes bit-transparent again after a peak.
constexpr float kSnapDistance = 1.0e-5f;

inline float finiteOrZero(float x) noexcept
{
    return std::isfinite(x) ? x : 0.0f;
}

// True when every one of the count samples is a number within the ceiling
// (NaN fails every comparison, so it is never "within").
bool allWithinCeiling(const float* x, int count) noexcept
{
    Int4 within = {-1, -1, -1, -1};
    int i = 0;
    for (; i + 4 <= count; i += 4)
    {
        const Float4 v = load4(x + i);
        within &= (v <= kCeiling) & (v >= -kCeiling);
    }
    bool ok = (within[0] & within[1] & within[2] & within[3]) != 0;
    for (; i < count; ++i)
        ok = ok && std::fabs(x[i]) <= kCeiling;
    return ok;
}
} // namespace

Limiter::Limiter(double sampleRate) : state_(std::make_unique<State>())
{
    const double sr = usableSampleRate(sampleRate);
    state_->releaseCoeff = static_cast<float>(std::exp(-1.0 / (kReleaseSeconds * sr)));
}

Limiter::~Limiter() = default;

void Limiter::setEnabled(bool enabled) noexcept
{
    state_->enabled = enabled;
}

bool Limiter::isEnabled() const noexcept
{
    return state_->enabled;
}

float Limiter::currentGain() const noexcept
{
    return 1.0f - state_->reduction;
}

bool Limiter::leavesUntouched(const float* samples, int count) const noexcept
{
    return state_->reduction == 0.0f && (!state_->enabled || allWithinCeiling(samples, count));
}

void Limiter::process(float* interleaved, int frames) noexcept
{
    if (interleaved == nullptr || frames <= 0)
        return;

    State& s = *state_;
    if (!s.enabled && s.reduction == 0.0f)
        return;
    // At rest, with every sample a number within the ceiling, the gain stays
    // exactly 1 and the block passes as it is.
    if (s.reduction == 0.0f && allWithinCeiling(interleaved, 2 * frames))
        return;

    float reduction = s.reduction;
    for (int i = 0; i < frames; ++i)
    {
        float* frame = interleaved + 2 * i;
        const float left = finiteOrZero(frame[0]);
        const float right = finiteOrZero(frame[1]);

        // Release towards a gain of 1, snapping to exactly 1 when close.
        if (reduction > 0.0f)
        {
            reduction *= s.releaseCoeff;
            if (reduction < kSnapDistance)
                reduction = 0.0f;
        }
        float gain = 1.0f - reduction;

        if (s.enabled)
        {
            // Instant attack: never let this frame's peak exceed the ceiling.
            const float peak = std::max(std::fabs(left), std::fabs(right));
            if (peak * gain > kCeiling)
            {
                gain = kCeiling / peak;
                reduction = 1.0f - gain;
            }
        }

        if (gain == 1.0f)
        {
            frame[0] = left;
            frame[1] = right;
        }
        else if (s.enabled)
        {
            // Rounding in the division may leave a product one step above the
            // ceiling: clamp that last step.
            frame[0] = std::clamp(left * gain, -kCeiling, kCeiling);
            frame[1] = std::clamp(right * gain, -kCeiling, kCeiling);
        }
        else
        {
            // Switched off: only the remaining release is applied.
            frame[0] = left * gain;
            frame[1] = right * gain;
        }
    }
    s.reduction = reduction;
}
} // namespace audiokit
