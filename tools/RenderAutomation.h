// quavel-render --automation FILE.json: step changes of the plug-in's host
// parameters at given times of the input, applied between blocks through the
// same parameter bridge the plug-in uses, so a key change lands at the first
// block boundary at or after its time.
//
// The file is a JSON list of points {"time": seconds, "parameter": name,
// "value": v}: the name as a host shows it ("Key") or its id ("key"), in
// any case; the value in the parameter's own units (strength 0..1; a key or
// scale by name, "D" or "minor", or by index; a switch as true/false, 0/1 or
// "on"/"off").
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plugin/BypassPath.h"
#include "plugin/ParameterBridge.h"
#include "tools/PitchPlot.h"

class EngineHost;

struct AutomationPoint
{
    double seconds;
    HostParameter parameter;
    float value;
};

// Reads the points (sorted by time, a file's order kept for equal times);
// a message naming the file and the entry for anything it cannot use.
std::optional<std::string> parseAutomation(const std::string& text, const std::string& fileShown,
                                           std::vector<AutomationPoint>& points);
std::optional<std::string> readAutomationFile(const std::string& path, std::vector<AutomationPoint>& points);

class RenderAutomation
{
public:
    // host must be prepared (its latency known) for rate.
    RenderAutomation(EngineHost& host, std::vector<AutomationPoint> points, int sampleRate);
    ~RenderAutomation();

    // One block of the render in place of host.process, starting at sample
    // position of the input: the points due by then reach the engine first,
    // and the bypass passes the dry input delayed by the latency.
    void process(long long position, float* mono, float* left, float* right, int n);

    // The key and scale changes the points made, at the block where each
    // reached the engine (for the picture and its in-tune measure).
    const std::vector<KeyChange>& keyChanges() const noexcept { return keyChanges_; }
    // Whether the last block ran bypassed.
    bool bypassed() const noexcept { return bypassed_; }

private:
    EngineHost& host_;
    std::vector<AutomationPoint> points_;
    size_t next_ = 0;
    int sampleRate_;
    bool bypassed_ = false;
    std::unique_ptr<ParameterBridge> bridge_;
    BypassPath bypass_;
    std::vector<float> dry_;
    int key_ = 0;
    int scale_ = 0;
    std::vector<KeyChange> keyChanges_;
};
