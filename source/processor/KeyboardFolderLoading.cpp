#include "processor/ORVELAudioProcessor.h"

// Placeholder until Keyboard folder loading lands.
void ORVELAudioProcessor::reloadKeyboardFolder() {}
