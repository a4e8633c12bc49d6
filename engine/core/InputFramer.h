// Input framing: DC blocking, the input history ring, hop detection with the
// pitch window and frame of each hop, and the overlap-add output rings of the
// two voice groups.
#pragma once

#include <cstdint>

#include "engine/EngineConfig.h"

struct InputFramer
{
    const EngineConfig* config;
    float* inputRing;        // ringSize, DC-blocked input history
    float* group0RingLeft;   // ringSize each: overlap-add output per group
    float* group0RingRight;
    float* group1RingLeft;
    float* group1RingRight;
    float* pitchWindow;      // pitchWindowSize: input up to the latest hop boundary
    float* frame;            // frameSize: input up to the latest hop boundary
    float dcPrevIn;
    float dcPrevOut;
    float dcCoefficient;
    int32_t writePos;        // where the next hop's synthesis is added (hop boundary)
    int32_t readPos;         // next output sample to read
    int32_t ringLength;
    int32_t inputIndex;      // next write position in inputRing
    int32_t lastHopCount;    // inputIndex / hopSize at the last completed hop
    int32_t hopEnd;          // ring position of the latest hop boundary
};

InputFramer* framerCreate(const EngineConfig* config);
void framerDestroy(InputFramer* framer);

// Filters len samples (len <= hopSize) in place through the DC blocker
// (NaN and infinities become 0), appends them to the input ring and returns 1 when a hop
// boundary was crossed (pitchWindow and frame then end at it), else 0.
int framerPush(InputFramer* framer, float* samples, int len);

// Back to where a new framer starts: empty rings, the DC blocker at rest and
// the hop grid starting at the next sample. What the rings held is dropped.
void framerRestart(InputFramer* framer);

// Copies len samples of group 0 or 1 from readPos into outLeft/outRight and
// clears the ring cells read. readPos is not moved.
void framerReadGroup(InputFramer* framer, float* outLeft, float* outRight, int len, int group);

// The two output rings of a group (0 or 1).
void framerGroupRings(InputFramer* framer, int group, float** left, float** right);
