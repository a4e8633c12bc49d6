// quavel-render --bench: the real-time factors of the full host path and of
// the engine alone over one input, and the slowest block (as measured, and
// the heaviest block's own cost over a few fresh runs).
#pragma once

#include <cstdio>
#include <functional>
#include <optional>
#include <string>

class EngineHost;

// Prepares a fresh host for rate with the command line's settings (preset,
// key, scale, ...); a one-line reason when it cannot.
using HostPreparer = std::function<std::optional<std::string>(EngineHost& host, int rate)>;

// Reads the input at inputArg into memory and times it through hosts that
// prepare sets up, with the host block size block; prints the figures to
// out. A one-line reason when the input or a host fails.
std::optional<std::string> benchRender(const std::string& inputArg, int block, const HostPreparer& prepare, FILE* out);

// The process's CPU time, and the calling thread's, in seconds.
double cpuSeconds();
double threadCpuSeconds();
