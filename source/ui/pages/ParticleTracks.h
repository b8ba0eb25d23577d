#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <deque>
#include <map>
#include <utility>
#include <vector>

struct LibrarySample;

// The particles of one emitter row, built from what its sounding voices publish: one particle per
// pitch class of a voice's sample, x = how far the voice has played, y = where the transposed pitch
// class lies in the octave (0 = C at the bottom), smoothed per voice with the row's glide time.
// No GUI: the particle view feeds it voice readings every frame and paints what it returns.
// Message thread only.
class ParticleTracks
{
public:
    // Points of a trail and particles are fractions 0..1 of the tube's inner width and height.
    struct TrailPoint
    {
        float x = 0.0f, y = 0.0f;
    };

    static constexpr size_t maxTrailPoints = 4;

    struct Particle
    {
        float x = 0.0f;
        float y = 0.0f;
        float level = 0.0f;
        float size = 1.0f;        // horizontal stretch
        juce::uint32 colour = 0;
        std::vector<TrailPoint> trail; // only on the first pitch class of a voice
        float exitProgress = 0.0f;
    };

    // What one sounding voice shows this frame. The sample stays valid during the frame.
    struct VoiceReading
    {
        int voiceIndex = 0;
        int64_t startSerial = 0;   // a restarted voice begins a new track
        float position = 0.0f;     // 0..1 through the sample
        const LibrarySample* sample = nullptr;
        double transposition = 0.0;
        bool exiting = false;
        float exitProgress = 0.0f;
    };

    // Per frame the vertical position covers this fraction of its remaining distance, so that
    // after the glide time 5 % of it is left.
    static float smoothingFactor (float glideMs) noexcept;
    // Fixed vertical offset of a sample's particles, within ±0.015, from its name's hash.
    static float jitterForName (const juce::String& sampleName) noexcept;
    // Place of pitch class c transposed by t within the octave, 0..1.
    static float octavePlace (int pitchClass, double transposition) noexcept;

    // Near in x (less than 0.02 apart): lower y first; else smaller x first. Not transitive.
    static bool compareParticles (const Particle& a, const Particle& b) noexcept;
    // Sorts by compareParticles; stays inside the list and keeps every particle, whatever the
    // comparisons return.
    static void sortParticles (std::vector<Particle>& particles);
    // One pass, left to right: neighbours close in x and y move 0.01 apart each.
    static void spreadClosePairs (std::vector<Particle>& particles) noexcept;

    // One frame: rebuilds `particles` from the voices, in the order given, and forgets the tracks
    // of voices not among them.
    void update (const std::vector<VoiceReading>& voices, float glideMs, juce::Colour colour,
                 std::vector<Particle>& particles);

    size_t numTracks() const noexcept { return tracks.size(); }
    void clear() { tracks.clear(); }

private:
    struct VoiceTrack
    {
        float level = 0.5f;
        float phase = 0.0f;   // octaves; may drift by whole octaves, only the fraction is shown
        float jitter = 0.0f;
        std::deque<TrailPoint> trail;
    };

    using TrackKey = std::pair<int, int64_t>;
    std::map<TrackKey, VoiceTrack> tracks;
};
