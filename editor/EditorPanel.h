// What the full editor's panels share: the editor's selection, the one edit
// path through the engine host, and the knob table a panel is declared by.
// An edit reads a copy of a record from the host's view, changes it and hands
// it back; the audio thread copies it in at its next block. Refreshes and
// layouts only show: they set controls without notification and write
// nothing.
#pragma once

#include <functional>
#include <type_traits>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "plugin/EngineHost.h"

namespace editorparts
{
/** Rotary with the value box below, turning from 1.2 pi to 2.8 pi without stopping at the ends. */
void makeRotary(juce::Slider& slider, bool valueBox = true);
/** Range, step and skew (skewMid <= min: linear); the initial value is set without notification. */
void setRange(juce::Slider& slider, double min, double max, double step, double initial, double skewMid = 0.0);
/** 20 log10(gain), with -120 dB for a gain of 0 or less. */
double gainToDb(double gain);
double dbToGain(double db);
/** Selects the item with this 0-based index without notification; an index outside the box clears it. */
void showItemIndex(juce::ComboBox& box, int index);

/**
 * Copies a record out of the host's view: voice or bus `index`, the delay or
 * the mastering records (index unused). False, nothing copied, without an
 * engine or for an index outside the records.
 */
bool readRecord(EngineHost& host, int index, VoiceSettings& out);
bool readRecord(EngineHost& host, int index, BusSettings& out);
bool readRecord(EngineHost& host, int index, EngineHost::DelaySettings& out);
bool readRecord(EngineHost& host, int index, EngineHost::MasteringRecords& out);
/** Queues a whole record at the same place. */
void writeRecord(EngineHost& host, int index, const VoiceSettings& record);
void writeRecord(EngineHost& host, int index, const BusSettings& record);
void writeRecord(EngineHost& host, int index, const EngineHost::DelaySettings& record);
void writeRecord(EngineHost& host, int index, const EngineHost::MasteringRecords& record);

/**
 * Every edit of the editor: reads a copy of the record, runs edit on it and
 * queues it. False, nothing run, without an engine or for an index outside
 * the records.
 */
template <typename Record, typename Edit>
bool editRecord(EngineHost& host, int index, Edit&& edit)
{
    Record record {};
    if (!readRecord(host, index, record))
        return false;
    edit(record);
    writeRecord(host, index, record);
    return true;
}

/** Runs a callback whenever a text editor's text changes (typed, or set with notification). */
class TextChangeListener : public juce::TextEditor::Listener
{
public:
    explicit TextChangeListener(std::function<void()> onChange) : changed(std::move(onChange)) {}
    void textEditorTextChanged(juce::TextEditor&) override { changed(); }

private:
    std::function<void()> changed;
};
} // namespace editorparts

/** The voice and bus the full editor's panels edit: the editor's own choice, never saved. */
class EditorSelection
{
public:
    /** An index outside 0 .. kMaxVoices - 1 is ignored. */
    void selectVoice(int index) noexcept;
    int voice() const noexcept { return voice_; }
    /** Anything but 0 ("group1") and 1 ("group2") is ignored. */
    void selectBus(int index) noexcept;
    int bus() const noexcept { return bus_; }

private:
    int voice_ = 0;
    int bus_ = 0;
};

/** What the full editor's pages and panels work on: the engine host and the editor's selection. */
struct EditorContext
{
    EngineHost& host;
    EditorSelection selection;
};

class EditorPanel : public juce::GroupComponent
{
public:
    EditorPanel(EditorContext& context, const juce::String& title);

    /** Shows the engine's values; writes nothing. */
    virtual void refresh() = 0;

    /** Side of a knob's square cell. */
    static constexpr int kKnobSize = 100;
    /** The knob cells of a panel: cell (column, row) is the square at (x0 + column xPitch, y0 + row yPitch). */
    struct KnobGrid
    {
        int x0, y0, xPitch, yPitch;
        juce::Rectangle<int> cell(int column, int row = 0) const
        {
            return { x0 + column * xPitch, y0 + row * yPitch, kKnobSize, kKnobSize };
        }
    };

protected:
    /** A rotary knob with its label attached above it. */
    void addKnob(juce::Slider& slider, juce::Label& label, const juce::String& labelName, const juce::String& text,
                 double min, double max, double step, double initial, double skewMid = 0.0);
    void addLabel(juce::Label& label, const juce::String& name, const juce::String& text);
    /** Heights of the chooser column at a panel's left: a label, its box and an optional button, 30 high each. */
    struct ChooserRows
    {
        int labelY, boxY, buttonY;
    };
    /** Beside a scrolling area: label, box and button stacked from the top. */
    static constexpr ChooserRows kChooserHigh { 10, 40, 75 };
    /** Beside a row of knobs: the box level with the knobs' middle. */
    static constexpr ChooserRows kChooserLow { 20, 55, 90 };
    /** Places the chooser column's parts (label and button may be null) at x 5. */
    static void layOutChooser(const ChooserRows& rows, juce::Label* label, int labelWidth, juce::Component& box,
                              int boxWidth, juce::Component* button = nullptr);

    /** The index a panel edits for a record: the selected voice or bus, 0 for the single records. */
    template <typename Record>
    int selectedIndex() const noexcept
    {
        if constexpr (std::is_same_v<Record, VoiceSettings>)
            return selection.voice();
        else if constexpr (std::is_same_v<Record, BusSettings>)
            return selection.bus();
        else
            return 0;
    }
    /** Edits the selected record (see editorparts::editRecord). */
    template <typename Record, typename Edit>
    bool edit(Edit&& change)
    {
        return editorparts::editRecord<Record>(host, selectedIndex<Record>(), change);
    }
    /** A copy of the selected record; false without an engine. */
    template <typename Record>
    bool read(Record& out)
    {
        return editorparts::readRecord(host, selectedIndex<Record>(), out);
    }

    EngineHost& host;
    EditorSelection& selection;
};

/**
 * A panel declared by a table of knobs over one record. Each row names its
 * slider, label, range and grid cell, how the record shows in the knob's
 * units and how a knob value is stored, and an optional rule that follows
 * the edit (a strategy or flag derived from the new values). The table is
 * built in one loop; refresh shows every row, then the panel's other
 * controls (shown); resized places every row's cell, then the rest (laidOut).
 */
template <typename Record>
class KnobTablePanel : public EditorPanel, private juce::Slider::Listener
{
public:
    struct Knob
    {
        juce::Slider* slider;
        const char* labelName;
        const char* text;
        double min, max, step, initial, skewMid;
        std::function<double(const Record&)> show;
        std::function<void(Record&, float)> store;
        std::function<void(Record&)> afterEdit; // may be empty
        int column, row;
    };

    KnobTablePanel(EditorContext& context, const juce::String& title, KnobGrid knobGrid)
        : EditorPanel(context, title), grid(knobGrid)
    {
    }

    void refresh() override
    {
        Record record {};
        if (!read(record))
            return;
        showKnobs(record);
        shown(record);
    }
    void resized() override
    {
        for (Knob& knob : table)
            knob.slider->setBounds(grid.cell(knob.column, knob.row));
        laidOut();
    }

protected:
    /** Builds the table's knobs; label components are owned by the panel. */
    void addKnobs(std::vector<Knob> rows)
    {
        for (Knob& knob : rows)
        {
            labels.push_back(std::make_unique<juce::Label>());
            addKnob(*knob.slider, *labels.back(), knob.labelName, knob.text, knob.min, knob.max, knob.step,
                    knob.initial, knob.skewMid);
            knob.slider->addListener(this);
            table.push_back(std::move(knob));
        }
    }
    /**
     * A chooser over the record: picking item i stores i through store, then
     * runs chosen (a panel that shows more or less for the choice), also
     * without an engine.
     */
    void bindChoice(juce::ComboBox& box, std::function<void(Record&, int)> store,
                    std::function<void(int)> chosen = {})
    {
        box.onChange = [this, &box, store = std::move(store), chosen = std::move(chosen)] {
            const int index = box.getSelectedItemIndex();
            if (index < 0)
                return;
            edit<Record>([&](Record& record) { store(record, index); });
            if (chosen)
                chosen(index);
        };
    }
    void showKnobs(const Record& record)
    {
        for (Knob& knob : table)
            knob.slider->setValue(knob.show(record), juce::dontSendNotification);
    }
    /** The label above a knob (for panels that retitle a knob by mode). */
    juce::Label& labelOf(const juce::Slider& slider)
    {
        for (size_t k = 0; k < table.size(); ++k)
            if (table[k].slider == &slider)
                return *labels[k];
        jassertfalse;
        return *labels.front();
    }
    /** Shows the panel's controls outside the table; writes nothing. */
    virtual void shown(const Record&) {}
    /** Lays out the panel's controls outside the table. */
    virtual void laidOut() {}
    /** After a knob's edit was queued (for a panel that shows the edit elsewhere too). */
    virtual void knobEdited() {}

    KnobGrid grid;
    std::vector<Knob> table;

private:
    void sliderValueChanged(juce::Slider* slider) override
    {
        for (Knob& knob : table)
        {
            if (knob.slider != slider)
                continue;
            const float value = static_cast<float>(slider->getValue());
            const bool queued = edit<Record>([&](Record& record) {
                knob.store(record, value);
                if (knob.afterEdit)
                    knob.afterEdit(record);
            });
            if (queued)
                knobEdited();
            return;
        }
    }

    std::vector<std::unique_ptr<juce::Label>> labels;
};
