/*
 * Drives parameter writes through a real processor and compares three views of the result: the
 * stored plain value, the events a host would hear, and what the engines do. A listener attached
 * to one parameter records gestures and values as text, so whole sequences can be compared as
 * strings. The later tests set a plain write against the transport form, which matters when a flag
 * and its engine disagree.
 */
#include <gtest/gtest.h>
#include "processor/ORVELAudioProcessor.h"
#include "processor/ParameterIds.h"
#include "ui/ParameterWrites.h"

namespace
{
// What a host hears from one parameter: gesture starts and ends and normalised values, in order.
class HostRecord : private juce::AudioProcessorParameter::Listener
{
public:
    // Listens from construction to destruction and keeps a reference, so a record must be
    // destroyed before its parameter.
    explicit HostRecord (juce::RangedAudioParameter& p) : parameter (p) { parameter.addListener (this); }
    ~HostRecord() override { parameter.removeListener (this); }

    juce::StringArray events;

private:
    // Three decimals give a fixed spelling, which is why the expected sequences say "1.000" and
    // "0.000".
    void parameterValueChanged (int, float value) override { events.add (juce::String (value, 3)); }
    void parameterGestureChanged (int, bool starting) override { events.add (starting ? "begin" : "end"); }

    juce::RangedAudioParameter& parameter;
};

float plainValue (ORVELAudioProcessor& processor, const juce::String& id)
{
    // The raw value is in the parameter's own units, not normalised. The pointer is null for an
    // unknown id, so the id must exist.
    return processor.apvts.getRawParameterValue (id)->load();
}
} // namespace

TEST (ParameterWrites, WritesTheLegalPlainValueInOneGesture)
{
    struct Case
    {
        juce::String id;
        float written, stored;
    };
    // Written values are rounded and then held in the parameter's range: 2.4 becomes 2, 99 stops
    // at 36, and a bend range of 0 is raised to 1. The volume of 0.25 passes through unrounded.
    const Case cases[] = {
        { ParameterIds::pad (3, ParameterIds::Pad::step), 2.4f, 2.0f },
        { ParameterIds::pad (3, ParameterIds::Pad::step), -1.6f, -2.0f },
        { ParameterIds::pad (3, ParameterIds::Pad::step), 99.0f, 36.0f },
        { ParameterIds::pad (11, ParameterIds::Pad::neutral), -5.0f, 0.0f },
        { ParameterIds::pad (0, ParameterIds::Pad::control), 2.0f, 2.0f },
        { ParameterIds::pad (0, ParameterIds::Pad::channel), 16.4f, 16.0f },
        { ParameterIds::looperMasterSource, 1.0f, 1.0f },
        { ParameterIds::looperBendRange, 0.0f, 1.0f },
        { ParameterIds::midiKeyboardTarget, 7.0f, 3.0f },
        { ParameterIds::masterVolume, 0.25f, 0.25f },
        { ParameterIds::exitDuration, 123.4f, 123.0f },
        { ParameterIds::looperSoften, 1.5f, 1.0f },
        { ParameterIds::glideType, 6.0f, 6.0f },
    };

    ORVELAudioProcessor processor;
    for (const auto& c : cases)
    {
        auto* parameter = processor.apvts.getParameter (c.id);
        ASSERT_NE (parameter, nullptr) << c.id;
        HostRecord host (*parameter);

        setLooperParameter (processor, c.id, c.written);

        EXPECT_FLOAT_EQ (plainValue (processor, c.id), c.stored) << c.id << " " << c.written;
        ASSERT_GE (host.events.size(), 2) << c.id;
        EXPECT_EQ (host.events[0], "begin") << c.id;
        EXPECT_EQ (host.events[host.events.size() - 1], "end") << c.id;
        // With begin first and end last, at most three events leaves room for a single value
        // inside the gesture.
        EXPECT_LE (host.events.size(), 3) << c.id << ": " << host.events.joinIntoString (" ");
    }
}

TEST (ParameterWrites, TheWrittenValueReachesTheEngine)
{
    ORVELAudioProcessor processor;
    setLooperParameter (processor, ParameterIds::pad (2, ParameterIds::Pad::volume), 0.3f);
    // Read straight after the write, with no audio block processed between, so the value must
    // arrive during the call.
    EXPECT_FLOAT_EQ (processor.looperEngine.getPadVolume (2), 0.3f);
}

TEST (ParameterWrites, AnUnknownIdDoesNothing)
{
    ORVELAudioProcessor processor;
    juce::MemoryBlock before, after;
    processor.getStateInformation (before);

    for (const char* id : { "", "looper_pad12_step", "looper_pad_3_step", "no_such_parameter" })
    {
        setLooperParameter (processor, id, 1.0f);
        setTransportParameter (processor, id, true);
    }

    processor.getStateInformation (after);
    // Comparing the complete saved state shows that neither function changed some other parameter
    // by mistake.
    EXPECT_EQ (before, after);
}

TEST (ParameterWrites, TransportFormWritesTheOppositeFirstWhenTheFlagAlreadyReadsTheWantedState)
{
    struct Case
    {
        bool flagBefore, wanted;
        const char* events;
    };
    // When the flag already holds the wanted value, the opposite is written first so that
    // listeners see a change: on and wanted on gives 0, then 1, inside one gesture. Otherwise a
    // single value is enough.
    const Case cases[] = {
        { false, true, "begin 1.000 end" },
        { true, false, "begin 0.000 end" },
        { true, true, "begin 0.000 1.000 end" },
        { false, false, "begin 1.000 0.000 end" },
    };

    ORVELAudioProcessor processor;
    const auto id = ParameterIds::pad (5, ParameterIds::Pad::playing);
    auto* parameter = processor.apvts.getParameter (id);
    ASSERT_NE (parameter, nullptr);

    for (const auto& c : cases)
    {
        // The starting value is set before the record is attached, so this write does not appear
        // among the events.
        parameter->setValueNotifyingHost (c.flagBefore ? 1.0f : 0.0f);
        HostRecord host (*parameter);
        setTransportParameter (processor, id, c.wanted);
        EXPECT_EQ (host.events.joinIntoString (" "), c.events) << c.flagBefore << c.wanted;
        EXPECT_EQ (parameter->getValue() > 0.5f, c.wanted);
    }
}

TEST (ParameterWrites, ARowRefusedWithoutAFolderStartsAtTheNextOn)
{
    ORVELAudioProcessor processor;
    auto& engine = processor.emitterEngine;
    constexpr int row = 3;
    const auto id = ParameterIds::emitter (row, ParameterIds::Emitter::playing);

    // No folder: the engine refuses, the flag stays on.
    setTransportParameter (processor, id, ! engine.isRowPlaying (row));
    EXPECT_FALSE (engine.isRowPlaying (row));
    EXPECT_GT (processor.apvts.getParameter (id)->getValue(), 0.5f);

    engine.setRowFolder (row, "Drums");

    // A plain write of the same value reaches nobody ...
    setLooperParameter (processor, id, 1.0f);
    EXPECT_FALSE (engine.isRowPlaying (row));

    // ... the transport form starts the row.
    setTransportParameter (processor, id, ! engine.isRowPlaying (row));
    EXPECT_TRUE (engine.isRowPlaying (row));

    // Row and flag agree again, so this asks for off and a single change stops the row.
    setTransportParameter (processor, id, ! engine.isRowPlaying (row));
    EXPECT_FALSE (engine.isRowPlaying (row));
    EXPECT_LT (processor.apvts.getParameter (id)->getValue(), 0.5f);
}
