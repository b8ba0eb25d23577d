#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include "ui/pages/ParticleTracks.h"
#include "ui/TimerWhileVisible.h"

class EmitterEngine;

// The small rounded strip of an emitter row that shows the row's sounding voices as glowing
// particles (see ParticleTracks). A 33 ms timer reads the engine's voice pool through the voices'
// any-thread getters and repaints; it stops while the row is scrolled off or the page is hidden.
// Message thread only.
class ParticleTube : public juce::Component,
                     public juce::Timer
{
public:
    static constexpr int frameIntervalMs = 33;

    explicit ParticleTube (int rowIndex);
    ~ParticleTube() override;

    // The engine whose voices are shown; null shows nothing.
    void setEngine (const EmitterEngine* engine) noexcept { emitterEngine = engine; }
    void setColour (juce::Colour c) noexcept { colour = c; }
    juce::Colour getColour() const noexcept { return colour; }

    const std::vector<ParticleTracks::Particle>& getParticles() const noexcept { return particles; }
    size_t numTracks() const noexcept { return tracks.numTracks(); }

    // Frames every frameIntervalMs while on and while the page shows the tube.
    void setAnimating (bool shouldAnimate);

    void paint (juce::Graphics&) override;
    // One frame: reads the voices, rebuilds the particles, repaints.
    void timerCallback() override;

    // Draws a tube of w × h with the particles, in their order.
    static void paintTube (juce::Graphics&, int w, int h, const std::vector<ParticleTracks::Particle>& particles);

private:
    const int rowIndex;
    const EmitterEngine* emitterEngine = nullptr;
    juce::Colour colour { 0xffe91e63 };
    ParticleTracks tracks;
    std::vector<ParticleTracks::Particle> particles;
    std::vector<ParticleTracks::VoiceReading> readings;

    // Runs the timer only while the page that holds this is shown.
    TimerWhileVisible timerWhileVisible { *this, *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParticleTube)
};
