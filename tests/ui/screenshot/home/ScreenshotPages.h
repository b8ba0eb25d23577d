#pragma once

// The pages the screenshot test can show. Each case sets up a real processor for its page (its
// state goes into the stand-alone program's settings) from a file of its own:
//
//   static const bool added = addScreenshotPage ("settings", [] (ORVELAudioProcessor& p, const juce::File& root) { ... });

#include "processor/ORVELAudioProcessor.h"

#include <functional>
#include <map>

using ScreenshotPageSetup = std::function<void (ORVELAudioProcessor&, const juce::File& libraryRoot)>;

std::map<juce::String, ScreenshotPageSetup>& screenshotPages();

inline bool addScreenshotPage (const juce::String& name, ScreenshotPageSetup setUp)
{
    screenshotPages()[name] = std::move (setUp);
    return true;
}

// Writes a plain parameter value as a user would set it.
inline void setScreenshotParameter (ORVELAudioProcessor& processor, const juce::String& id, float plainValue)
{
    if (auto* parameter = processor.apvts.getParameter (id))
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}
