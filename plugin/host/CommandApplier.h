// Where a queued change reaches the engine and the published view.
#pragma once

#include "engine/Engine.h"
#include "plugin/host/HostCommand.h"
#include "plugin/host/OutputChain.h"
#include "plugin/host/PublishedView.h"
#include "plugin/host/StrengthGlide.h"

// The parts a change is applied to. The engine, the output chain, the
// strength's glide and the payloads are used with the engine held and the
// hand-over lock taken. audioStarted: a block has run since the engine was
// built (a switch then fades instead of jumping).
struct CommandTargets
{
    VoiceEngine* engine;
    OutputChain& output;
    StrengthGlide& strength;
    const HostPayloads& payloads;
    bool audioStarted;
};

// Applies one change to the engine (audio thread, or a thread holding the
// engine while no audio runs). Never allocates.
void applyHostCommand(const HostCommand& command, const CommandTargets& targets) noexcept;

// Writes a queued change's value into the view, so getters see it before a
// block applies it. Hand-over lock held.
void writeHostCommandToView(const HostCommand& command, const HostPayloads& payloads,
                            PublishedView& view) noexcept;

// Selects the scale the engine's settings suggest, when they name one.
void selectSuggestedScale(VoiceEngine* engine) noexcept;
// What a document committed to the engine decides beyond its settings: its
// strength and MIDI mode (when it carries them in range), live mode (a host
// state without it turns it off, a preset without it keeps it) and the
// mastering switch, all at once.
void applyDocumentChoices(VoiceEngine* engine, OutputChain& output, StrengthGlide& strength,
                          bool hostState) noexcept;
