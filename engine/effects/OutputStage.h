// The engine's output stage: per bus the waveshaper and the sequenced gate,
// the shared stereo delay fed by the bus sends, then the dry buses at their
// gains.
#pragma once

struct EngineCore;

// Mixes count samples of the group buffers from offset into outLeft/outRight
// (also from offset). A group without voices is left out entirely.
void outputStage(EngineCore* core, float* outLeft, float* outRight, int offset, int count);
