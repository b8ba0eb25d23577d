/*
 * Checks the moving particles that stand for a row's sounding voices, at three depths: the track
 * logic alone, the painting alone, and a view fed by a real processor. Logic tests build readings
 * that point at a sample, pass them to ParticleTracks::update as one frame and inspect the vector
 * it refills; further updates on the same tracks bring out glides, trails and restarts. Paint
 * tests hand finished particles to ParticleTube::paintTube and read pixels back. View tests must
 * process audio blocks before calling timerCallback, as the particles follow voices that are
 * already playing. Expected heights allow for the small offset that jitterForName derives from the
 * sample name.
 */
#include "UiTestSupport.h"
#include "TestFiles.h"
#include "library/LibrarySample.h"
#include "processor/ORVELAudioProcessor.h"
#include "processor/ParameterIds.h"
#include "ui/pages/ParticleTube.h"

#include <algorithm>

using Particle = ParticleTracks::Particle;
using Reading = ParticleTracks::VoiceReading;

namespace
{
// The whole overview gets one level, so the level a particle shows does not depend on the play
// position a test picks.
LibrarySample makeSample (const juce::String& name, std::vector<int> pitchClasses, float overviewLevel = 0.5f)
{
    LibrarySample s;
    s.name = name;
    s.pitchClasses = std::move (pitchClasses);
    s.overview.assign (LibrarySample::overviewPoints, overviewLevel);
    return s;
}

// The reading keeps a pointer to the sample, not a copy. Pass a named sample that outlives the
// reading; a temporary would bind to the reference and leave the pointer dangling. Voice and
// serial together tell one sounding note from the next, so tests that restart a voice change only
// the serial.
Reading reading (const LibrarySample& sample, double transposition, float position = 0.5f, int voice = 0, int64_t serial = 1)
{
    Reading r;
    r.voiceIndex = voice;
    r.startSerial = serial;
    r.position = position;
    r.sample = &sample;
    r.transposition = transposition;
    return r;
}

// Builds a particle directly, bypassing update, for tests of spreading, sorting and painting. It
// has no trail, and level and size are both 1 so that the body has a known radius of 4 pixels when
// painted.
Particle particleAt (float x, float y, float exitProgress = 0.0f)
{
    Particle p;
    p.x = x;
    p.y = y;
    p.level = 1.0f;
    p.size = 1.0f;
    p.colour = 0xff01cb91;
    p.exitProgress = exitProgress;
    return p;
}

// Paints onto opaque black without a component or a running timer, so the pixels depend only on
// the size and the particles passed in.
juce::Image paintTube (int w, int h, const std::vector<Particle>& particles)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colour (0xff000000));
    ParticleTube::paintTube (g, w, h, particles);
    return image;
}

// Allows for float rounding where heights are built from twelfths of an octave plus the name
// offset.
constexpr float tolerance = 1.0e-4f;
} // namespace

TEST (ParticleTracks, SmoothingFollowsTheGlideTime)
{
    // The expected factors match 1 - 0.05^(33.3 / glideMs): for 100 ms that is 1 - 0.05^0.333 =
    // 0.6312. Glides of 33.3 ms or less all stay at 0.95, which also keeps a glide of 0 from
    // dividing by zero.
    struct Case { float glideMs; float k; };
    for (const auto& c : { Case { 1000.0f, 0.0949f }, Case { 100.0f, 0.6312f }, Case { 33.3f, 0.95f }, Case { 0.0f, 0.95f }, Case { 10.0f, 0.95f } })
        EXPECT_NEAR (ParticleTracks::smoothingFactor (c.glideMs), c.k, 1.0e-4f) << c.glideMs;
}

TEST (ParticleTracks, EachPitchClassLandsAtItsTransposedPlaceInTheOctave)
{
    // A place is the pitch class plus the transposition, wrapped into 0 to 12 and divided by 12: 5
    // - 7 = -2 wraps to 10, giving 10/12. An empty list counts as pitch class 0, so 0 + 14 lands
    // on 2/12. The places are listed from low to high, because particles at the same x come out
    // ordered by height: { 11, 2 } at 0.5 gives 2.5/12 before 11.5/12.
    struct Case { std::vector<int> pitchClasses; double transposition; std::vector<float> places; };
    const std::vector<Case> cases {
        { { 0, 4, 7 }, 2.0, { 2.0f / 12, 6.0f / 12, 9.0f / 12 } },
        { {}, 14.0, { 2.0f / 12 } },
        { { 5 }, -7.0, { 10.0f / 12 } },
        { { 11, 2 }, 0.5, { 2.5f / 12, 11.5f / 12 } },
    };

    for (const auto& c : cases)
    {
        const auto sample = makeSample ("Kick", c.pitchClasses);
        ParticleTracks tracks;
        std::vector<Particle> particles;
        tracks.update ({ reading (sample, c.transposition) }, 1000.0f, juce::Colour (0xff01cb91), particles);

        const float jitter = ParticleTracks::jitterForName ("Kick");
        // An assertion rather than an expectation, since the loop below indexes places by particle
        // and must not run past its end.
        ASSERT_EQ (particles.size(), c.places.size()) << c.transposition;
        for (size_t i = 0; i < particles.size(); ++i)
        {
            EXPECT_NEAR (particles[i].y - jitter, c.places[i], tolerance) << c.transposition << " particle " << i;
            EXPECT_FLOAT_EQ (particles[i].x, 0.5f);
            EXPECT_EQ (particles[i].colour, 0xff01cb91u);
        }

        // Only the particle of the list's first pitch class carries the trail.
        const int first = c.pitchClasses.empty() ? 0 : c.pitchClasses.front();
        // The first pitch class in the list need not be the lowest particle. With { 11, 2 } it is
        // 11, at 11.5/12, so the second particle carries the trail; the owner is therefore found
        // by height and not by index. After a single update that trail holds one point.
        const auto firstPlace = ParticleTracks::octavePlace (first, c.transposition);
        for (const auto& p : particles)
            EXPECT_EQ (p.trail.size(), std::abs (p.y - jitter - firstPlace) < tolerance ? 1u : 0u);
    }
}

TEST (ParticleTracks, JitterComesFromTheNameAndStaysSmall)
{
    // The fixed seed makes the 500 names the same on every run, so a failure can be repeated.
    juce::Random random (7);
    for (int i = 0; i < 500; ++i)
    {
        const auto name = "sample_" + juce::String (random.nextInt());
        const float jitter = ParticleTracks::jitterForName (name);
        EXPECT_LE (std::abs (jitter), 0.015f) << name;
        EXPECT_EQ (jitter, ParticleTracks::jitterForName (name));
    }

    // The same sample gives the same offset on every track, different names mostly differ.
    const auto a = makeSample ("Snare 01", { 3 });
    const auto b = makeSample ("Snare 02", { 3 });
    ParticleTracks tracks;
    std::vector<Particle> particles;
    // Both samples share pitch class 3, so only the name offset separates their heights. Positions
    // 0.2 and 0.8 keep the pair too far apart in x to be spread, and they fix which particle comes
    // first.
    tracks.update ({ reading (a, 0.0, 0.2f, 0), reading (b, 0.0, 0.8f, 1) }, 0.0f, juce::Colour(), particles);
    ASSERT_EQ (particles.size(), 2u);
    EXPECT_NEAR (particles[0].y, 3.0f / 12 + ParticleTracks::jitterForName ("Snare 01"), tolerance);
    EXPECT_NEAR (particles[1].y, 3.0f / 12 + ParticleTracks::jitterForName ("Snare 02"), tolerance);
    EXPECT_NE (ParticleTracks::jitterForName ("Snare 01"), ParticleTracks::jitterForName ("Snare 02"));
}

TEST (ParticleTracks, APitchMoveGlidesAtTheRowsPaceAndTheShorterWayRound)
{
    // The first step is the smoothing factor times the shorter distance round the octave. From 0
    // to 7 that is 5 semitones down instead of 7 up: 0.0949 * -5/12 = -0.0395.
    struct Case { float glideMs; int from; double to; float firstStep; };
    const std::vector<Case> cases {
        { 1000.0f, 0, 7.0, 0.0949f * (-5.0f / 12) },   // 0 -> 7 is shorter downwards (-5 semitones)
        { 1000.0f, 0, 4.0, 0.0949f * (4.0f / 12) },
        { 0.0f, 0, 4.0, 0.95f * (4.0f / 12) },
        { 1000.0f, 11, 1.0, 0.0949f * (1.0f / 12) },   // 11 -> 0 goes up through the top
    };

    for (const auto& c : cases)
    {
        const auto sample = makeSample ("Pad", { c.from });
        ParticleTracks tracks;
        std::vector<Particle> particles;
        // The first update starts the track right at its pitch with no glide. Only the second one,
        // with a changed transposition, has a distance to cover.
        tracks.update ({ reading (sample, 0.0) }, c.glideMs, juce::Colour(), particles);
        const float jitter = ParticleTracks::jitterForName ("Pad");
        const float start = particles.at (0).y - jitter;

        tracks.update ({ reading (sample, c.to) }, c.glideMs, juce::Colour(), particles);
        float moved = particles.at (0).y - jitter - start;
        // Heights wrap at the octave's edge, so the raw difference can be off by a whole octave.
        // Going from 0 down by 0.0395 lands on 0.9605; taking away 1 restores the signed step of
        // -0.0395.
        if (moved > 0.5f)
            moved -= 1.0f;
        if (moved < -0.5f)
            moved += 1.0f;
        EXPECT_NEAR (moved, c.firstStep, 1.0e-3f) << c.from << " -> " << c.to;
    }

    // 11 -> 0: the particle rises out of the top and comes back at the bottom, never crossing the middle.
    const auto sample = makeSample ("Pad", { 11 });
    ParticleTracks tracks;
    std::vector<Particle> particles;
    tracks.update ({ reading (sample, 0.0) }, 100.0f, juce::Colour(), particles);
    const float jitter = ParticleTracks::jitterForName ("Pad");
    for (int frame = 0; frame < 30; ++frame)
    {
        // The target stays the same for all 30 frames. Each frame covers 0.6312 of what is left,
        // so the remainder soon falls below what the final check can notice.
        tracks.update ({ reading (sample, 1.0) }, 100.0f, juce::Colour(), particles);
        const float y = particles.at (0).y - jitter;
        EXPECT_TRUE (y > 11.0f / 12 - tolerance || y < 0.05f) << frame << ": " << y;
    }
    EXPECT_NEAR (particles.at (0).y - jitter, 0.0f, 1.0e-3f);
}

TEST (ParticleTracks, TrailsKeepTheirLastFourPointsAtTheFirstSeenX)
{
    const auto sample = makeSample ("Hat", { 0 });
    ParticleTracks tracks;
    std::vector<Particle> particles;
    // One trail point is added per frame until there are four; after that the oldest gives way, so
    // frames five and six still show 4.
    const std::vector<size_t> lengths { 1, 2, 3, 4, 4, 4 };
    for (size_t frame = 0; frame < lengths.size(); ++frame)
    {
        // Pitch and position both change on every frame. The trail points must nevertheless keep x
        // = 0.1 from the first frame while the particle itself moves on to 0.2, 0.3 and so forth.
        tracks.update ({ reading (sample, (double) frame, 0.1f + 0.1f * (float) frame) }, 0.0f, juce::Colour(), particles);
        ASSERT_EQ (particles.size(), 1u);
        EXPECT_EQ (particles[0].trail.size(), lengths[frame]) << frame;
        for (const auto& point : particles[0].trail)
            EXPECT_FLOAT_EQ (point.x, 0.1f);
        EXPECT_FLOAT_EQ (particles[0].x, 0.1f + 0.1f * (float) frame);
    }
}

TEST (ParticleTracks, TracksLiveAsLongAsTheirVoiceSoundsAndARestartBeginsAnew)
{
    const auto sample = makeSample ("Tom", { 0 }, 1.0f);
    ParticleTracks tracks;
    std::vector<Particle> particles;

    tracks.update ({ reading (sample, 0.0, 0.1f, 5, 1) }, 0.0f, juce::Colour(), particles);
    // A new track's level starts from 0.5 and moves a quarter of the way to 1.5, the target for an
    // overview level of 1: 0.375 + 0.375 = 0.75. Seeing this value again after the restart shows
    // that the level was not carried over.
    EXPECT_FLOAT_EQ (particles.at (0).level, 0.5f * 0.75f + 1.5f * 0.25f);
    tracks.update ({ reading (sample, 0.0, 0.2f, 5, 1) }, 0.0f, juce::Colour(), particles);
    EXPECT_EQ (particles.at (0).trail.size(), 2u);

    // The same voice restarted between two frames: a new track with a fresh level and trail.
    tracks.update ({ reading (sample, 0.0, 0.05f, 5, 2) }, 0.0f, juce::Colour(), particles);
    EXPECT_EQ (particles.at (0).trail.size(), 1u);
    EXPECT_FLOAT_EQ (particles.at (0).level, 0.5f * 0.75f + 1.5f * 0.25f);
    EXPECT_EQ (tracks.numTracks(), 1u);

    // The particle vector still holds the previous frame here, so this also shows that update
    // empties it when no voice is left.
    tracks.update ({}, 0.0f, juce::Colour(), particles);
    EXPECT_TRUE (particles.empty());
    EXPECT_EQ (tracks.numTracks(), 0u);

    // A reading without a sample keeps no track and draws nothing.
    Reading empty;
    tracks.update ({ empty }, 0.0f, juce::Colour(), particles);
    EXPECT_TRUE (particles.empty());
    EXPECT_EQ (tracks.numTracks(), 0u);
}

TEST (ParticleTracks, SizeSwellsInTheMiddleAndExitsShowOnlyWhileLeaving)
{
    const auto sample = makeSample ("Bell", { 0 });
    // Size runs from 1 at either end of the sample to 1.25 in the middle. The first case sets an
    // exit progress of 0.3 without the exiting flag, and the particle must then report 0.
    struct Case { float position; bool exiting; float exitProgress; float size; float shownExit; };
    for (const auto& c : { Case { 0.0f, false, 0.3f, 1.0f, 0.0f }, Case { 0.5f, true, 0.3f, 1.25f, 0.3f }, Case { 1.0f, true, 0.9f, 1.0f, 0.9f } })
    {
        auto r = reading (sample, 0.0, c.position);
        r.exiting = c.exiting;
        r.exitProgress = c.exitProgress;
        ParticleTracks tracks;
        std::vector<Particle> particles;
        tracks.update ({ r }, 0.0f, juce::Colour(), particles);
        EXPECT_NEAR (particles.at (0).size, c.size, 1.0e-4f) << c.position;
        EXPECT_FLOAT_EQ (particles.at (0).exitProgress, c.shownExit) << c.position;
    }
}

TEST (ParticleTracks, ClosePairsSpreadApartInOnePass)
{
    // Two particles 0.05 apart in height at the same x each move 0.01 outwards: 0.30 and 0.35
    // become 0.29 and 0.36. A gap of 0.03 in x or 0.10 in y is enough to leave a pair alone. In
    // the row of three, the middle particle is pushed 0.01 each way and ends where it began.
    struct Case { std::vector<std::pair<float, float>> in; std::vector<float> ys; };
    const std::vector<Case> cases {
        { { { 0.5f, 0.30f }, { 0.5f, 0.35f } }, { 0.29f, 0.36f } },
        { { { 0.5f, 0.30f }, { 0.53f, 0.35f } }, { 0.30f, 0.35f } },        // apart in x
        { { { 0.5f, 0.30f }, { 0.51f, 0.40f } }, { 0.30f, 0.40f } },        // apart in y
        { { { 0.5f, 0.30f }, { 0.5f, 0.33f }, { 0.5f, 0.36f } }, { 0.29f, 0.33f, 0.37f } },
    };
    for (const auto& c : cases)
    {
        std::vector<Particle> particles;
        for (const auto& [x, y] : c.in)
            particles.push_back (particleAt (x, y));
        ParticleTracks::spreadClosePairs (particles);
        for (size_t i = 0; i < particles.size(); ++i)
            EXPECT_NEAR (particles[i].y, c.ys[i], 1.0e-6f) << i;
    }
}

TEST (ParticleTracks, SortingACycleOfComparisonsKeepsEveryParticle)
{
    // a < c by x, c < b and b < a by y: the three compare in a circle.
    std::vector<Particle> particles { particleAt (0.0f, 0.5f), particleAt (0.015f, 0.2f), particleAt (0.03f, 0.1f) };
    // An x gap of 0.03 decides by x, while a gap of 0.015 counts as level and leaves the choice to
    // y. That is what closes the circle. std::sort requires a consistent ordering and has
    // undefined behaviour without one, so sortParticles must not hand it this comparison as it
    // stands.
    ASSERT_TRUE (ParticleTracks::compareParticles (particles[0], particles[2]));
    ASSERT_TRUE (ParticleTracks::compareParticles (particles[2], particles[1]));
    ASSERT_TRUE (ParticleTracks::compareParticles (particles[1], particles[0]));

    ParticleTracks::sortParticles (particles);
    // A circle has no correct order, so only the survival of the three heights is checked, after
    // sorting them as plain floats.
    std::vector<float> ys;
    for (const auto& p : particles)
        ys.push_back (p.y);
    std::sort (ys.begin(), ys.end());
    EXPECT_EQ (ys, (std::vector<float> { 0.1f, 0.2f, 0.5f }));

    // A transitive list ends in order.
    std::vector<Particle> plain { particleAt (0.9f, 0.1f), particleAt (0.1f, 0.7f), particleAt (0.1f, 0.2f), particleAt (0.5f, 0.5f) };
    ParticleTracks::sortParticles (plain);
    const std::vector<std::pair<float, float>> expected { { 0.1f, 0.2f }, { 0.1f, 0.7f }, { 0.5f, 0.5f }, { 0.9f, 0.1f } };
    for (size_t i = 0; i < plain.size(); ++i)
        EXPECT_EQ (std::make_pair (plain[i].x, plain[i].y), expected[i]) << i;
}

TEST (ParticleTubePaint, AnEmptyTubeIsBackgroundAndOutlineOnly)
{
    const auto image = paintTube (410, 24, {});
    EXPECT_TRUE (uitest::pixelIs (image, 200, 12, juce::Colour (0xff323232)));
    EXPECT_TRUE (uitest::pixelIs (image, 100, 5, juce::Colour (0xff323232)));
    // The 1-pixel outline lightens the edge a little.
    const auto edge = image.getPixelAt (200, 0);
    EXPECT_GT (edge.getRed(), 0x32);
    EXPECT_LT (edge.getRed(), 0x50);
    // Nothing but the two greys of tube and outline.
    for (int y = 1; y < 23; ++y)
        for (int x = 4; x < 406; ++x)
            ASSERT_TRUE (uitest::near (image.getPixelAt (x, y), juce::Colour (0xff323232), 2)) << x << ", " << y;
}

TEST (ParticleTubePaint, LeavingParticlesDarkenAndLoseTheirHighlight)
{
    const juce::Colour accent (0xff01cb91);
    // The body fades to black in proportion to exitProgress / 0.7, capped at 1: 0.3 gives a mix of
    // 0.43, 0.5 gives 0.71, and 0.7 is fully black. The highlight is still there at 0.3 and gone
    // by 0.5.
    struct Case { float exitProgress; bool blackBody; bool highlight; };
    for (const auto& c : { Case { 0.0f, false, true }, Case { 0.3f, false, true }, Case { 0.5f, false, false }, Case { 0.7f, true, false } })
    {
        // Centred on pixel (50, 20): cx = 92 x + 4 = 50.5, cy = 34 (1 - y) + 3 = 20.5.
        auto p = particleAt (46.5f / 92.0f, 1.0f - 17.5f / 34.0f, c.exitProgress);
        p.level = 3.0f;
        const auto image = paintTube (100, 40, { p });
        const auto centre = image.getPixelAt (50, 20);
        const auto q = accent.interpolatedWith (juce::Colour (0xff000000), std::min (c.exitProgress / 0.7f, 1.0f));
        // While the highlight shows, the centre pixel must be brighter than the faded body colour;
        // without it the centre must equal that colour to within 3.
        if (c.highlight)
        {
            EXPECT_GT (centre.getBrightness(), q.getBrightness() + 0.02f) << c.exitProgress;
        }
        else
        {
            EXPECT_TRUE (uitest::near (centre, q, 3)) << c.exitProgress << ": " << centre.toDisplayString (true);
        }
        if (c.blackBody)
        {
            EXPECT_TRUE (uitest::near (centre, juce::Colour (0xff000000), 1)) << c.exitProgress;
        }
    }

    // A fully left particle is too small to draw.
    const auto gone = paintTube (100, 40, { particleAt (0.5f, 0.5f, 1.0f) });
    EXPECT_TRUE (uitest::pixelIs (gone, 50, 20, juce::Colour (0xff323232)));
}

TEST (ParticleTubePaint, ParticlesSitByPlayPositionAndPitchInsideTheTube)
{
    const juce::Colour accent (0xff01cb91);
    // In a 100 by 46 image the centre is 92 x + 4 across and 40 (1 - y) + 3 down, so (0.25, 0.75)
    // falls on (27, 13). The corner (0, 0) would give (4, 43); the radius of 4 pushes it in to (8,
    // 39).
    struct Case { float x, y; int px, py; };
    // Bodies of radius 4 (level 1): clamped to stay inside the tube.
    for (const auto& c : { Case { 0.5f, 0.5f, 50, 23 }, Case { 0.0f, 0.0f, 8, 39 }, Case { 1.0f, 1.0f, 92, 7 }, Case { 0.25f, 0.75f, 27, 13 } })
    {
        const auto image = paintTube (100, 46, { particleAt (c.x, c.y) });
        EXPECT_GT (uitest::countNear (image, { c.px - 3, c.py - 3, 7, 7 }, accent, 40), 4) << c.x << ", " << c.y;
        // The count over the whole image minus the count around the expected spot must be 0, so no
        // part of the body may be drawn anywhere else.
        EXPECT_EQ (uitest::countNear (image, { 0, 0, 100, 46 }, accent, 40) - uitest::countNear (image, { c.px - 6, c.py - 6, 13, 13 }, accent, 40), 0)
            << c.x << ", " << c.y;
    }
}

TEST (ParticleTubeView, ARowsVoicesThroughTheRealProcessorBecomeParticles)
{
    testfiles::TempFolder temp;
    const auto dir = temp.child ("Keys");
    ASSERT_TRUE (testfiles::writeWav (dir.getChildFile ("tone.wav"), 48000.0, 1, 48000, testfiles::constant (0.5f)));
    // Unpitched: it fits whatever harmony the processor holds.
    ASSERT_TRUE (dir.getChildFile ("samples_data.json").replaceWithText (R"({ "tone.wav": {} })"));

    ORVELAudioProcessor processor;
    ASSERT_TRUE (processor.library.loadFolder (dir, "Keys"));
    processor.prepareToPlay (48000.0, 512);
    constexpr int row = 5;
    processor.emitterEngine.setRowFolder (row, "Keys");
    auto* note = processor.apvts.getParameter (ParameterIds::emitter (row, ParameterIds::Emitter::midiNote));
    // Parameters take a normalised value from 0 to 1, so the choice index has to be converted
    // first.
    note->setValueNotifyingHost (note->convertTo0to1 (61.0f)); // choice 61: MIDI note 60

    // Both views are declared after the processor and so are destroyed before it, which keeps the
    // engine pointer they are given valid for their whole life. The second view watches the next
    // row and must stay empty although it shares the engine.
    ParticleTube tube (row), otherRow (row + 1);
    tube.setEngine (&processor.emitterEngine);
    otherRow.setEngine (&processor.emitterEngine);
    tube.setColour (juce::Colour (0xff8eff04));
    tube.setBounds (0, 0, 410, 24);
    tube.setVisible (true); // hidden, it animates nothing

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    processor.processBlock (buffer, midi);
    // A separate empty buffer lets the note sound on without being struck again.
    juce::MidiBuffer none;
    processor.processBlock (buffer, none);

    // Called by hand to produce exactly one frame, without waiting for a timer to fire.
    tube.timerCallback();
    otherRow.timerCallback();
    EXPECT_TRUE (otherRow.getParticles().empty());
    ASSERT_FALSE (tube.getParticles().empty());
    for (const auto& p : tube.getParticles())
        EXPECT_EQ (p.colour, 0xff8eff04u);

    const auto image = uitest::paintOver (tube, juce::Colour (0xff000000));
    EXPECT_GT (uitest::countNear (image, image.getBounds(), juce::Colour (0xff8eff04), 40), 10);
    EXPECT_TRUE (tube.isTimerRunning());
    EXPECT_EQ (tube.getTimerInterval(), ParticleTube::frameIntervalMs);
    processor.releaseResources();
}

TEST (ParticleTubeView, ParticlesMoveWithTheVoicesPositionTranspositionAndExit)
{
    testfiles::TempFolder temp;
    const auto dir = temp.child ("Keys");
    // Two seconds of sound keep the voice playing through the 92 blocks, about 0.98 s, that run
    // before the last change of harmony.
    ASSERT_TRUE (testfiles::writeWav (dir.getChildFile ("triad.wav"), 48000.0, 1, 96000, testfiles::constant (0.5f)));
    ASSERT_TRUE (dir.getChildFile ("samples_data.json").replaceWithText (R"({ "triad.wav": { "pitch_classes": [0, 4, 7] } })"));

    ORVELAudioProcessor processor;
    ASSERT_TRUE (processor.library.loadFolder (dir, "Keys"));
    auto* filterExit = processor.apvts.getParameter (ParameterIds::exitFilter);
    filterExit->setValueNotifyingHost (1.0f);   // a voice that fits nowhere leaves with a sweep
    processor.prepareToPlay (48000.0, 512);
    processor.applyHarmony ({ 0, 2, 4, 5, 7, 9, 11 }, {}, true);   // C major: the triad as it is
    constexpr int row = 2;
    processor.emitterEngine.setRowFolder (row, "Keys");
    auto* note = processor.apvts.getParameter (ParameterIds::emitter (row, ParameterIds::Emitter::midiNote));
    note->setValueNotifyingHost (note->convertTo0to1 (61.0f)); // choice 61: MIDI note 60

    // The view is never made visible here. Its frames come from direct calls to timerCallback, so
    // no running timer is needed.
    ParticleTube tube (row);
    tube.setEngine (&processor.emitterEngine);
    tube.setBounds (0, 0, 410, 24);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer start;
    start.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    processor.processBlock (buffer, start);
    // Pairs each 512-sample block with one view frame, so a frame stands for 10.7 ms of audio
    // however fast the test runs. Play positions advance with the blocks, while glides advance
    // with the timer calls.
    const auto frames = [&] (int count)
    {
        for (int i = 0; i < count; ++i)
        {
            juce::MidiBuffer none;
            processor.processBlock (buffer, none);
            tube.timerCallback();
        }
    };
    // Sorted so that two snapshots compare by height alone, whatever order the particles come in.
    const auto heights = [&tube]
    {
        std::vector<float> ys;
        for (const auto& p : tube.getParticles())
            ys.push_back (p.y);
        std::sort (ys.begin(), ys.end());
        return ys;
    };

    // Along the sample: the particles travel right, at their pitches.
    frames (1);
    ASSERT_EQ (tube.getParticles().size(), 3u);
    const float startX = tube.getParticles()[0].x;
    frames (60);                                      // 0.64 s of the 2 s sample
    const auto inCMajor = heights();
    // 60 blocks of 512 samples at 48 kHz last 0.64 s, which is 0.32 of the two-second sample.
    EXPECT_NEAR (tube.getParticles()[0].x - startX, 0.32f, 0.05f);

    // D major moves the voice up two semitones: the particles glide to their new pitches.
    processor.applyHarmony ({ 2, 4, 6, 7, 9, 11, 1 }, {}, true);
    frames (30);
    const auto inDMajor = heights();
    ASSERT_EQ (inDMajor.size(), 3u);
    EXPECT_NE (inDMajor, inCMajor);
    for (const auto& p : tube.getParticles())
        EXPECT_EQ (p.exitProgress, 0.0f);

    // A whole-tone scale holds no fifth: the voice leaves, its particles show it, then go.
    processor.applyHarmony ({ 0, 2, 4, 6, 8, 10 }, {}, true);
    // Three blocks are only 32 ms, short enough to catch the voice partway through its exit.
    frames (3);
    ASSERT_FALSE (tube.getParticles().empty());
    EXPECT_GT (tube.getParticles()[0].exitProgress, 0.0f);
    frames (100);                                     // beyond the 0.5 s exit
    EXPECT_TRUE (tube.getParticles().empty());
    processor.releaseResources();
}
