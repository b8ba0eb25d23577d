#include "processor/ORVELAudioProcessor.h"
#include "processor/ParameterTable.h"

// The host parameters in host order, made from the parameter table. The ids are also the
// saved-state keys and the names the pages attach to, so none of them may change.

namespace
{
constexpr int versionHint = 1;

std::unique_ptr<juce::RangedAudioParameter> makeParameter (const ParameterEntry& entry)
{
    const auto& family = *entry.family;
    const juce::ParameterID id { entry.id, versionHint };
    const auto& range = family.range;

    switch (family.kind)
    {
        case ParameterKind::floating:
            return std::make_unique<juce::AudioParameterFloat> (id, entry.name, range, family.defaultValue,
                                                                juce::AudioParameterFloatAttributes().withLabel (family.label));
        case ParameterKind::integer:
            return std::make_unique<juce::AudioParameterInt> (id, entry.name, (int) range.start, (int) range.end, (int) family.defaultValue);
        case ParameterKind::toggle:
            return std::make_unique<juce::AudioParameterBool> (id, entry.name, family.defaultValue > 0.5f);
        case ParameterKind::choice:
            return std::make_unique<juce::AudioParameterChoice> (id, entry.name, family.choices, (int) family.defaultValue);
    }
    return {};
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout ORVELAudioProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    for (const auto& entry : ParameterTable::get().getEntries())
        layout.add (makeParameter (entry));
    return layout;
}
