/*
 * Turns the active voices of one emitter row into painted particles. Each timer tick gathers
 * readings from the pool's voices tagged with this row, has ParticleTracks rebuild the particle
 * list, and asks for a repaint. Painting works from that list alone and does not touch the engine,
 * so it can run at any moment between ticks.
 */
#include "ui/pages/ParticleTube.h"
#include "engines/EmitterEngine.h"

namespace
{
constexpr float insetX = 4.0f, insetY = 3.0f;

// v limited to [lo, hi]; the lower limit wins when the range is empty.
float limited (float v, float lo, float hi) noexcept
{
    // std::clamp is undefined when lo exceeds hi, which happens once a particle is wider than the
    // tube. With u = 6 and rx = 4 the limits are 8 and 6, and the result is 8.
    return std::max (lo, std::min (hi, v));
}

juce::uint8 alphaByte (float alpha) noexcept
{
    if (alpha <= 0.0f)
        return 0;
    if (alpha >= 1.0f)
        return 255;
    return (juce::uint8) juce::roundToInt (alpha * 255.0f);
}

void fillEllipseAround (juce::Graphics& g, float cx, float cy, float rx, float ry, float scale)
{
    g.fillEllipse (cx - scale * rx, cy - scale * ry, 2.0f * scale * rx, 2.0f * scale * ry);
}
} // namespace

ParticleTube::ParticleTube (int row)
    : rowIndex (row)
{
    timerWhileVisible.setInterval (frameIntervalMs);
}

ParticleTube::~ParticleTube()
{
    // The members go before the Timer base does, so the timer has to stop here, while they still
    // exist.
    stopTimer();
}

void ParticleTube::setAnimating (bool shouldAnimate)
{
    timerWhileVisible.setInterval (shouldAnimate ? frameIntervalMs : 0);
}

void ParticleTube::timerCallback()
{
    if (emitterEngine == nullptr)
        return;

    const auto& pool = emitterEngine->getPool();
    readings.clear();
    for (int i = 0; i < VoicePool::numVoices; ++i)
    {
        const auto& voice = pool.getVoice (i);
        // The pool is shared by the rows; a voice's tag tells which row it belongs to.
        if (! voice.isActive() || voice.getTag() != rowIndex)
            continue;

        ParticleTracks::VoiceReading reading;
        reading.voiceIndex = i;
        reading.startSerial = voice.getStartSerial();
        reading.position = voice.getPlayPositionFraction();
        reading.sample = voice.getSample();
        reading.transposition = voice.getTransposition();
        reading.exiting = voice.isExiting();
        reading.exitProgress = voice.getExitProgress();
        readings.push_back (reading);
    }

    // Runs even with no readings, so that the tracks of voices that have ended are dropped.
    tracks.update (readings, emitterEngine->getRowGlide (rowIndex), colour, particles);
    repaint();
}

void ParticleTube::paint (juce::Graphics& g)
{
    paintTube (g, getWidth(), getHeight(), particles);
}

void ParticleTube::paintTube (juce::Graphics& g, int width, int height, const std::vector<ParticleTracks::Particle>& particles)
{
    const float w = (float) width, h = (float) height;
    g.setColour (juce::Colour (0xff323232));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 3.0f);
    g.setColour (juce::Colour (0x1affffff));
    g.drawRoundedRectangle (0.5f, 0.5f, std::max (w - 1.0f, 0.0f), std::max (h - 1.0f, 0.0f), 3.0f, 1.0f);

    if (particles.empty())
        return;

    // The area inside the insets: a 100 x 20 tube leaves u = 92 and c = 14. The floor of 0 covers
    // tubes smaller than their insets.
    const float u = std::max (w - 2.0f * insetX, 0.0f);
    const float c = std::max (h - 2.0f * insetY, 0.0f);

    for (const auto& p : particles)
    {
        float fade = 1.0f;
        auto q = juce::Colour (p.colour);
        if (p.exitProgress > 0.0f)
        {
            // Exit progress must not pass 1, as a negative base with this exponent gives NaN. At
            // 0.5 the size factor is about 0.35; the colour is fully black from 0.7 on.
            fade = std::pow (1.0f - p.exitProgress, 1.5f);
            q = q.interpolatedWith (juce::Colour (0xff000000), std::min (p.exitProgress / 0.7f, 1.0f));
        }

        // Level 0.5 without a fade gives ry = 2.5 pixels; a size of 2 then makes rx = 5.
        const float ry = fade * (3.0f * p.level + 1.0f);
        const float rx = ry * p.size;
        if (rx < 0.1f || ry < 0.1f)
            continue;

        // The limits keep the body inside the insets, but the wider halo may reach beyond them. y
        // is flipped because fractions count from the bottom: in a 20-pixel tube y = 0 gives 17,
        // which ry = 2.5 limits to 14.5.
        const float cx = limited (u * p.x + insetX, rx + insetX, u + insetX - rx);
        const float cy = limited ((1.0f - p.y) * c + insetY, ry + insetY, c + insetY - ry);

        if (! p.trail.empty())
        {
            const float r = 0.6f * ry;
            const float n = (float) p.trail.size();
            for (size_t i = 0; i < p.trail.size(); ++i)
            {
                const auto& t = p.trail[i];
                // Later points are more opaque: four points of a voice that is not exiting get
                // 0.0375, 0.075, 0.1125 and 0.15.
                const float alpha = (float) (i + 1) / n * (1.0f - p.exitProgress) * 0.15f;
                const float tx = limited (u * t.x + insetX, r + insetX, u + insetX - r);
                const float ty = limited ((1.0f - t.y) * c + insetY, r + insetY, c + insetY - r);
                g.setColour (q.withAlpha (alphaByte (alpha)));
                fillEllipseAround (g, tx, ty, r, r, 1.0f);
            }
        }

        // Halo, body and core are drawn in this order, since each would be covered by the larger
        // one if drawn earlier.
        g.setColour (q.withAlpha ((juce::uint8) 0x40));
        fillEllipseAround (g, cx, cy, rx, ry, 1.4f);
        g.setColour (q);
        fillEllipseAround (g, cx, cy, rx, ry, 1.0f);

        if (p.exitProgress < 0.5f)
        {
            // The bright core fades twice as fast as the exit runs: half opaque at 0.25, gone at
            // 0.5.
            g.setColour (q.brighter (0.4f).withAlpha (alphaByte (1.0f - 2.0f * p.exitProgress)));
            fillEllipseAround (g, cx, cy, rx, ry, 0.4f);
        }
    }
}
