/*
 * Turns each frame's voice readings into particles and keeps a track per voice between frames for
 * its smoothed level, pitch place and trail. update() handles the voices in turn, then sorts the
 * particles, spreads close neighbours and drops the tracks of voices that are gone. A track's key
 * holds the start serial as well as the voice index, so a restarted voice does not glide on from
 * its old place.
 */
#include "ui/pages/ParticleTracks.h"
#include "library/LibrarySample.h"

#include <cmath>
#include <set>

namespace
{
constexpr float nearInX = 0.02f;
constexpr float nearInY = 0.08f;
constexpr float spreadStep = 0.01f;
// Glide times come out right only when update() runs about this often.
constexpr float frameMs = 33.3f;

// The fraction of x in [0, 1), for any x.
float wrapUnit (float x) noexcept
{
    const float f = std::fmod (x, 1.0f);
    // fmod keeps the sign, so -0.25 becomes 0.75. The second fmod is for tiny negatives, where
    // adding 1 rounds to exactly 1.
    return f < 0.0f ? std::fmod (f + 1.0f, 1.0f) : f;
}
} // namespace

float ParticleTracks::smoothingFactor (float glideMs) noexcept
{
    // A glide of 333 ms is 10 frames and gives about 0.26 per frame. Anything shorter than a frame
    // counts as one frame and gives 0.95.
    return 1.0f - std::pow (0.05f, 1.0f / std::max (glideMs / frameMs, 1.0f));
}

float ParticleTracks::jitterForName (const juce::String& sampleName) noexcept
{
    const auto h = (uint32_t) sampleName.hashCode();
    const auto m = ((h ^ (h >> 16)) * 51819u) & 0xffffu;
    return ((float) m / 65535.0f - 0.5f) * 0.03f;
}

float ParticleTracks::octavePlace (int pitchClass, double transposition) noexcept
{
    const double p = (double) pitchClass + transposition;
    // Floor also brings negative sums into the octave: 11 + 3 = 14 gives 2 / 12, and 0 - 1 gives
    // 11 / 12.
    return (float) ((p - 12.0 * std::floor (p / 12.0)) / 12.0);
}

bool ParticleTracks::compareParticles (const Particle& a, const Particle& b) noexcept
{
    // Points (0, 0.9), (0.015, 0.5) and (0.03, 0.1) form a cycle: each neighbour goes before the
    // one to its left by y, yet the first goes before the last by x. std::sort does not allow such
    // an order.
    if (std::abs (a.x - b.x) < nearInX)
        return a.y < b.y;
    return a.x < b.x;
}

void ParticleTracks::sortParticles (std::vector<Particle>& particles)
{
    // Insertion sort: every step moves one particle down past the ones it compares before, never
    // beyond the front, so a comparison cycle only leaves that part in some order.
    for (size_t i = 1; i < particles.size(); ++i)
    {
        auto moving = std::move (particles[i]);
        size_t j = i;
        while (j > 0 && compareParticles (moving, particles[j - 1]))
        {
            particles[j] = std::move (particles[j - 1]);
            --j;
        }
        particles[j] = std::move (moving);
    }
}

void ParticleTracks::spreadClosePairs (std::vector<Particle>& particles) noexcept
{
    for (size_t i = 1; i < particles.size(); ++i)
    {
        auto& a = particles[i - 1];
        auto& b = particles[i];
        if (std::abs (b.x - a.x) < nearInX && std::abs (b.y - a.y) < nearInY)
        {
            // Later pairs see the moved values: three particles at y 0.5 end at 0.49, 0.50 and
            // 0.51.
            a.y -= spreadStep;
            b.y += spreadStep;
        }
    }
}

void ParticleTracks::update (const std::vector<VoiceReading>& voices, float glideMs, juce::Colour colour,
                             std::vector<Particle>& particles)
{
    particles.clear();
    std::set<TrackKey> seen;
    const float k = smoothingFactor (glideMs);
    static const std::vector<int> unpitched { 0 };

    for (const auto& voice : voices)
    {
        const TrackKey key { voice.voiceIndex, voice.startSerial };
        // Marked before the sample check, so a voice without a sample this frame keeps its track.
        seen.insert (key);

        const auto* sample = voice.sample;
        if (sample == nullptr)
            continue;

        const float pos = voice.position;
        const auto& overview = sample->overview;
        auto& track = tracks[key];

        float loudness = 0.5f;
        if (! overview.empty())
        {
            const auto last = overview.size() - 1;
            const auto j = (size_t) ((float) last * pos);
            loudness = overview[std::min (last, j)] * 1.375f + 0.125f;
        }
        // The level moves a quarter of the way to the new loudness each frame, which evens out
        // jumps between overview points.
        track.level = track.level * 0.75f + loudness * 0.25f;

        const float exit = voice.exiting ? voice.exitProgress : 0.0f;
        const float size = std::sin (pos * 3.14159f) * 0.25f + 1.0f;
        const double shift = voice.transposition;
        const auto& pitchClasses = sample->pitchClasses.empty() ? unpitched : sample->pitchClasses;

        if (track.jitter == 0.0f && track.phase == 0.0f)
            track.jitter = jitterForName (sample->name);

        const int first = pitchClasses.front();
        const float base = octavePlace (first, shift);

        TrailPoint point;
        if (track.trail.empty())
        {
            // A new voice starts at its own pitch place instead of gliding there from 0.
            track.phase = base;
            point.x = pos;
        }
        else
        {
            point.x = track.trail.back().x;
        }
        // Taken before the phase moves below, so the trail shows where the voice was.
        point.y = wrapUnit (track.phase);
        track.trail.push_back (point);
        while (track.trail.size() > maxTrailPoints)
            track.trail.pop_front();

        for (const int pc : pitchClasses)
        {
            const float place = octavePlace (pc, shift);
            Particle particle;
            if (pc == first)
            {
                // Takes the short way round the octave: from 0.95 to 0.05 the difference is -0.9,
                // which becomes +0.1.
                float d = place - track.phase;
                if (d > 0.5f)
                    d -= 1.0f;
                if (d < -0.5f)
                    d += 1.0f;
                track.phase += d * k;
                particle.y = wrapUnit (track.phase);
                particle.trail.assign (track.trail.begin(), track.trail.end());
            }
            else
            {
                // The other pitch classes keep their distance from the smoothed first one, so a
                // chord glides as a whole.
                particle.y = wrapUnit (wrapUnit (track.phase) + (place - base) + 1.0f);
            }

            particle.x = pos;
            particle.y += track.jitter;
            particle.level = track.level;
            particle.size = size;
            particle.colour = colour.getARGB();
            particle.exitProgress = exit;
            particles.push_back (std::move (particle));
        }
    }

    // Spreading looks only at neighbours in the list, so the sort has to come first.
    sortParticles (particles);
    spreadClosePairs (particles);

    for (auto it = tracks.begin(); it != tracks.end();)
        it = seen.count (it->first) > 0 ? std::next (it) : tracks.erase (it);
}
