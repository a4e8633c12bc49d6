/*
 * Reads a JSON list of timed parameter points, checks each one against the host parameter table,
 * and turns them into sample-accurate changes during a render. parseAutomation checks every entry
 * and returns the first error message, or nothing on success, leaving the points sorted by time;
 * readAutomationFile loads a file and passes its text to it. RenderAutomation then walks the
 * sorted points with the cursor next_ as changesIn is called for consecutive blocks, and also
 * records the key and scale in force from each time in keyChanges_. Blocks must be asked for in
 * increasing position, since the cursor never moves back.
 */
#include "tools/RenderAutomation.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <juce_core/juce_core.h>
#include <nlohmann/json.hpp>

#include "plugin/EngineHost.h"
#include "tools/RenderOptions.h"

namespace
{
using json = nlohmann::json;

std::string lower(std::string text)
{
    // The unsigned char cast keeps std::tolower defined for bytes above 127.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::optional<HostParameter> parameterNamed(const std::string& name)
{
    // Matches either the display name or the id, ignoring case; the index is cast straight to
    // HostParameter, so the enum order must follow kHostParameters.
    const std::string wanted = lower(name);
    for (int i = 0; i < kHostParameterCount; ++i)
        if (wanted == lower(kHostParameters[i].name) || wanted == lower(kHostParameters[i].id))
            return static_cast<HostParameter>(i);
    return std::nullopt;
}

std::string parameterNames()
{
    // Low Latency is set for the whole render (--live): a switch part way
    // would move the output against its input.
    std::vector<const char*> listed;
    for (int i = 0; i < kHostParameterCount; ++i)
        if (static_cast<HostParameter>(i) != HostParameter::lowLatency)
            listed.push_back(kHostParameters[i].name);
    std::string names;
    for (size_t i = 0; i < listed.size(); ++i)
        names += std::string(i == 0 ? "" : (i + 1 == listed.size() ? " or " : ", ")) + listed[i];
    return names;
}

// A choice by one of its names (any case), the renderer's key and scale
// names, or its index.
std::optional<float> choiceValue(const HostParameterInfo& info, HostParameter which, const json& value)
{
    // Integers are checked as indices in [0, choiceCount); a number like 1.5 is neither an integer
    // nor a string, so it is rejected.
    if (value.is_number_integer())
    {
        const auto index = value.get<long long>();
        if (index >= 0 && index < info.choiceCount)
            return static_cast<float>(index);
        return std::nullopt;
    }
    if (!value.is_string())
        return std::nullopt;
    const std::string text = value.get<std::string>();
    for (int i = 0; i < info.choiceCount; ++i)
        if (lower(text) == lower(info.choices[i]))
            return static_cast<float>(i);
    // Any choice parameter other than key falls back to the scale-name parser.
    const auto named = which == HostParameter::key ? parseKeyName(text) : parseScaleName(text);
    if (named)
        return static_cast<float>(*named);
    return std::nullopt;
}

std::optional<float> switchValue(const json& value)
{
    if (value.is_boolean())
        return value.get<bool>() ? 1.0f : 0.0f;
    // Only 0 and 1 are accepted, so 2 is rejected rather than read as on.
    if (value.is_number_integer() && (value.get<long long>() == 0 || value.get<long long>() == 1))
        return static_cast<float>(value.get<long long>());
    if (value.is_string())
    {
        const std::string text = lower(value.get<std::string>());
        if (text == "on")
            return 1.0f;
        if (text == "off")
            return 0.0f;
    }
    return std::nullopt;
}

std::string expectedValues(const HostParameterInfo& info)
{
    if (info.isSwitch)
        return "true or false, 0 or 1, \"on\" or \"off\"";
    if (info.choices == nullptr)
        return "a number from 0 to 1";
    // With 12 choices the message ends "or 0..11".
    return "one of " + std::string(info.choices[0]) + " ... " + info.choices[info.choiceCount - 1] + ", or 0.." +
           std::to_string(info.choiceCount - 1);
}
} // namespace

std::optional<std::string> parseAutomation(const std::string& text, const std::string& fileShown,
                                           std::vector<AutomationPoint>& points)
{
    const std::string where = "automation " + fileShown;
    // Exceptions are off, so bad JSON yields a discarded value instead of throwing.
    json doc = json::parse(text, nullptr, false);
    if (doc.is_discarded())
        return where + " is not JSON";
    if (!doc.is_array())
        return where + ": expected a list of {\"time\", \"parameter\", \"value\"} points";
    // On an error in a later entry, points keeps the entries read before it.
    points.clear();
    for (size_t i = 0; i < doc.size(); ++i)
    {
        const json& entry = doc[i];
        // Entries are numbered from 1 in messages.
        const std::string at = where + ", entry " + std::to_string(i + 1) + ": ";
        if (!entry.is_object() || !entry.contains("time") || !entry.contains("parameter") || !entry.contains("value"))
            return at + "expected {\"time\": seconds, \"parameter\": name, \"value\": v}";
        const json& time = entry["time"];
        // Rejects negative, NaN and infinite times.
        if (!time.is_number() || !std::isfinite(time.get<double>()) || time.get<double>() < 0.0)
            return at + "\"time\" must be a number of seconds from 0";
        if (!entry["parameter"].is_string())
            return at + "\"parameter\" must be a name (" + parameterNames() + ")";
        const std::string name = entry["parameter"].get<std::string>();
        const auto which = parameterNamed(name);
        if (!which)
            return at + "unknown parameter \"" + name + "\" (use " + parameterNames() + ")";
        if (*which == HostParameter::lowLatency)
            return at + "\"" + name + "\" cannot change during a render (it moves the output against the input); use --live";
        const HostParameterInfo& info = hostParameterInfo(*which);
        const json& value = entry["value"];
        std::optional<float> v;
        // The parameter's info decides the value form: a switch, a named choice, or otherwise a
        // number in [0, 1].
        if (info.isSwitch)
            v = switchValue(value);
        else if (info.choices != nullptr)
            v = choiceValue(info, *which, value);
        else if (value.is_number() && value.get<double>() >= 0.0 && value.get<double>() <= 1.0)
            v = value.get<float>();
        if (!v)
            return at + "value " + value.dump() + " is not a " + info.name + " (use " + expectedValues(info) + ")";
        points.push_back({ time.get<double>(), *which, *v });
    }
    // A stable sort keeps file order among equal times, so a later entry at the same time is
    // applied after an earlier one.
    std::stable_sort(points.begin(), points.end(),
                     [](const AutomationPoint& a, const AutomationPoint& b) { return a.seconds < b.seconds; });
    return std::nullopt;
}

std::optional<std::string> readAutomationFile(const std::string& path, std::vector<AutomationPoint>& points)
{
    const juce::File file(juce::String::fromUTF8(path.c_str()));
    if (!file.existsAsFile())
        return "automation " + path + " cannot be read (no such file)";
    return parseAutomation(file.loadFileAsString().toStdString(), path, points);
}

// key_ and scale_ start from the host's current tonic and scale, so a first point that repeats
// them records no key change.
RenderAutomation::RenderAutomation(EngineHost& host, std::vector<AutomationPoint> points, int sampleRate)
    : points_(std::move(points)), sampleRate_(sampleRate), key_(host.getTonic()), scale_(host.getScaleIndex())
{
}

// Points are rounded to samples, e.g. 0.5 s at 48000 Hz is sample 24000; for position 23808 and n
// 512 it lands at offset 192. A point before position, such as one not reached by earlier calls,
// is clamped to offset 0.
void RenderAutomation::changesIn(long long position, int n, std::vector<BlockChange>& out)
{
    out.clear();
    for (; next_ < points_.size(); ++next_)
    {
        const AutomationPoint& point = points_[next_];
        const long long sample = std::llround(point.seconds * sampleRate_);
        if (sample >= position + n)
            break;
        const long long at = std::max(sample, position);
        out.push_back(BlockChange { static_cast<int>(at - position), point.parameter, point.value });
        // Only key and scale points feed keyChanges_.
        if (point.parameter != HostParameter::key && point.parameter != HostParameter::scale)
            continue;
        // The choice index is rounded from the stored float.
        const int index = static_cast<int>(std::lround(point.value));
        const int key = point.parameter == HostParameter::key ? index : key_;
        const int scale = point.parameter == HostParameter::scale ? index : scale_;
        // A point that leaves the key and scale as they were adds no entry.
        if (key == key_ && scale == scale_)
            continue;
        // Points at one sample reach the engine together: one change.
        if (!keyChanges_.empty() && std::llround(keyChanges_.back().fromSeconds * sampleRate_) == at)
            keyChanges_.back() = { static_cast<double>(at) / sampleRate_, key, scale };
        else
            keyChanges_.push_back({ static_cast<double>(at) / sampleRate_, key, scale });
        // The new pair becomes the reference for the next key or scale point.
        key_ = key;
        scale_ = scale;
    }
}
