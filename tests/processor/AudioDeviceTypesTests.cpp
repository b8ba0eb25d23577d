#include <gtest/gtest.h>

#include <juce_audio_devices/juce_audio_devices.h>

// The stand-alone program's audio settings offer both Linux device systems.
TEST (AudioDeviceTypes, OfferJackAndAlsa)
{
    juce::AudioDeviceManager manager;
    juce::StringArray names;
    for (auto* type : manager.getAvailableDeviceTypes())
        names.add (type->getTypeName());

    EXPECT_TRUE (names.contains ("JACK")) << names.joinIntoString (", ");
    EXPECT_TRUE (names.contains ("ALSA")) << names.joinIntoString (", ");
}
