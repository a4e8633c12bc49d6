// The usage events the window reports: a preset chosen on the simple page and a
// scale applied there. UsageAnalytics implements this and sends nothing
// unless the settings name a collector and a property id.
#pragma once

#include <string>

class UsageEvents
{
public:
    virtual ~UsageEvents() = default;

    // A simple-page preset loaded successfully (its display name, "Hard Tune").
    virtual void presetChosen(const std::string& displayName) = 0;
    // A simple-page scale change applied (the scale's name, "scale_minor").
    virtual void scaleChosen(const std::string& scaleName) = 0;
};

// Sends nothing (a stand-in for tests of the window).
class NoUsageEvents final : public UsageEvents
{
public:
    void presetChosen(const std::string&) override {}
    void scaleChosen(const std::string&) override {}
};
