// Private to the audiokit effects: pulls in juce_dsp for sources that are
// compiled into framework consumers rather than into the framework library.
#pragma once

#ifndef JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED
#define JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED 1
#endif

#include <juce_dsp/juce_dsp.h>
