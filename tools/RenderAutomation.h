// quavel-render --automation FILE.json: step changes of the plug-in's host
// parameters at given times of the input. The block runner the plug-in uses
// cuts the block at each point's sample (as a host does that splits its
// cycle at automation events) and the value reaches the engine there.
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

#include "plugin/BlockRunner.h"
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
    // The key and scale the command line left on host are where the key
    // changes start from.
    RenderAutomation(EngineHost& host, std::vector<AutomationPoint> points, int sampleRate);

    // The points of the block of n samples starting at sample position of
    // the input (and any earlier one not yet given), at their samples in the
    // block.
    void changesIn(long long position, int n, std::vector<BlockChange>& out);

    // The key and scale changes the points made, at the sample where each
    // reached the engine (for the picture and its in-tune measure).
    const std::vector<KeyChange>& keyChanges() const noexcept { return keyChanges_; }

private:
    std::vector<AutomationPoint> points_;
    size_t next_ = 0;
    int sampleRate_;
    int key_ = 0;
    int scale_ = 0;
    std::vector<KeyChange> keyChanges_;
};
