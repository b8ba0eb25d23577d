#pragma once

#include <juce_core/juce_core.h>

class ORVELAudioProcessor;

// The pages' writes of a host parameter by id, each inside one change gesture so that a host
// records it as one edit. An id the processor does not have does nothing. Message thread.

// Writes a plain value: snapped to a legal value of the parameter's range (clamped, on its
// interval), normalised, set notifying the host.
void setLooperParameter (ORVELAudioProcessor&, const juce::String& id, float plainValue);

// Writes a transport flag ("..._playing"). The engine may have refused or ended a start while the
// flag stayed on, and an unchanged value reaches nobody; so when the flag already reads `wantedOn`
// the opposite is written first, in the same gesture. Callers take `wantedOn` from the engine's
// own state (for instance ! engine.isRowPlaying (row)).
void setTransportParameter (ORVELAudioProcessor&, const juce::String& id, bool wantedOn);
