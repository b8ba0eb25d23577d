/*
 * Runs the master strip: the step column and the strip controls are built on the same master
 * parameter, and a button cycles the source parameter. The button's text follows the parameter:
 * nextSource writes it and timerCallback reads it back, so a change made elsewhere shows at the
 * next tick.
 */
#include "ui/pages/LooperStepControl.h"
#include "processor/HarmonyBuilding.h"
#include "processor/ORVELAudioProcessor.h"
#include "processor/ParameterIds.h"
#include "ui/InterFonts.h"
#include "ui/ParameterReads.h"
#include "ui/ParameterWrites.h"
#include "ui/pages/LooperStripLayout.h"

namespace
{
constexpr int numSources = 3;
const char* const sourceNames[] = { "Pad", "Scale", "Chord" };
} // namespace

LooperStepControl::LooperStepControl (ORVELAudioProcessor& p)
    : processor (p),
      stepColumn (p, looperMasterParameterId()),
      stripControls (p, looperMasterParameterId())
{
    stripControls.setLayoutMode (masterStripLayout);
    stripControls.refreshText();
    // The strip's preferred height goes into the layout, so a new arrangement moves the parts
    // below it too.
    stripControls.onLayoutChanged = [this] { resized(); };

    sourceButton.setTooltip ("Moves by: what the master's steps move through. Pad: each pad's own scale or chord. "
                             "Scale / Chord: every pad moves by that, starting from where its own strip put it.");
    sourceButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff323232));
    sourceButton.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    sourceButton.onClick = [this] { nextSource(); };

    addAndMakeVisible (stepColumn);
    addAndMakeVisible (stripControls);
    addAndMakeVisible (sourceButton);

    // Fills in the texts before the first tick. shownSource starts at -1, so the first source read
    // always counts as a change.
    timerCallback();
    timerWhileVisible.setInterval (66);
}

LooperStepControl::~LooperStepControl()
{
    stopTimer();
}

void LooperStepControl::setRootPitchClass (int root)
{
    rootPitchClass = pitchClassOfRoot (root);
    stepColumn.setRootPitchClass (rootPitchClass);
    stripControls.setRootPitchClass (rootPitchClass);
    repaint();
}

void LooperStepControl::timerCallback()
{
    stepColumn.refreshStep (false);
    stripControls.refreshText();

    // The clamp to 0..2 keeps the value a valid index into sourceNames.
    const int source = juce::jlimit (0, numSources - 1, roundedParameterValue (processor, ParameterIds::looperMasterSource, 0));
    if (source != shownSource)
    {
        shownSource = source;
        sourceButton.setButtonText (sourceNames[source]);
    }
}

void LooperStepControl::nextSource()
{
    // Wraps round: 0 gives 1, and 2 gives 3 % 3 = 0. The jmax treats the unset -1 as 0.
    setLooperParameter (processor, ParameterIds::looperMasterSource, (float) ((juce::jmax (0, shownSource) + 1) % numSources));
    // Shows the new source now rather than up to 66 ms later.
    timerCallback();
}

void LooperStepControl::paint (juce::Graphics& g)
{
    const auto layout = layoutMasterStrip (getWidth(), getHeight(), stripControls.getPreferredHeight());
    g.setColour (juce::Colour (0xff8888aa));
    g.setFont (InterFonts::regular (9.0f));
    g.drawText ("Master", layout.title, juce::Justification::centred, false);
    // The caption is placed from the button: with the button at y 200 it covers 187 to 199, one
    // pixel clear of it.
    g.drawText ("Moves by", layout.sourceButton.getX(), layout.sourceButton.getY() - 13, layout.sourceButton.getWidth(), 12,
                juce::Justification::centred, false);
}

void LooperStepControl::resized()
{
    const auto layout = layoutMasterStrip (getWidth(), getHeight(), stripControls.getPreferredHeight());
    stepColumn.setBounds (layout.stepColumn);
    stripControls.setBounds (layout.stripControls);
    sourceButton.setBounds (layout.sourceButton);
    // The painted title and caption may have to move even when this ran from onLayoutChanged,
    // where the component's size stays the same and JUCE has no reason to repaint.
    repaint();
}
