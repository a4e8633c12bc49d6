// Level in dB to a linear factor: table interpolation between -120 and -1 dB,
// the exact power elsewhere.
#pragma once

constexpr int kDbTableSize = 2049;

// Builds the process-wide table (idempotent and thread-safe; the contents
// never change, so engines created on different threads can share it).
void dbToLinearTableBuild();
// The table: entry i = 10^((-120 + i 120 / 2048) / 20).
const float* dbToLinearTable();

float dbToLinear(float db);
