/*
 * Offers the channel choice as a menu whose ids are the stored value plus one, since a popup menu
 * reports 0 when dismissed.
 */
#include "ui/pages/ChannelButton.h"

namespace
{
constexpr int numChannels = 16;
} // namespace

ChannelButton::ChannelButton (ORVELAudioProcessor& p, juce::String id)
    : StripMenuButton (p, std::move (id))
{
    refreshText();
}

juce::String ChannelButton::textFor (int channel) const
{
    return channel == 0 ? juce::String ("Ch Any") : "Ch " + juce::String (channel);
}

juce::PopupMenu ChannelButton::buildMenu() const
{
    const int current = readValue();
    juce::PopupMenu menu;
    menu.addSectionHeader ("Listen to MIDI channel");
    menu.addItem (1, "Any", true, current == 0);
    for (int channel = 1; channel <= numChannels; ++channel)
        menu.addItem (channel + 1, juce::String (channel), true, current == channel);
    return menu;
}

void ChannelButton::applyMenuResult (int result)
{
    // A dismissed menu leaves the value alone; id 1 stores 0 for any channel, id 11 stores 10.
    if (result > 0)
        writeValue (result - 1);
}
