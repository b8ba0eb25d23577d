#include "MessagePump.h"
#include "UiTestSupport.h"
#include "ui/LoadingOverlay.h"

using uitest::pixelIs;

namespace
{
// An owner with one child button under an overlay that covers it all.
struct Owner : juce::Component
{
    Owner()
    {
        addAndMakeVisible (button);
        addChildComponent (overlay);
        setSize (300, 200);
        setVisible (true);
        button.setBounds (10, 10, 80, 30);
        overlay.setBounds (getLocalBounds());
    }

    juce::TextButton button { "Load" };
    LoadingOverlay overlay;
};

// Ink of the text line: pixels well below the hexagon that are not the dim fill.
int textInk (const juce::Image& image)
{
    const juce::Rectangle<int> line (0, 100 + 50, 300, 24);
    return line.getWidth() * line.getHeight() - uitest::countNear (image, line, juce::Colour (0x99000000));
}
} // namespace

TEST (LoadingOverlay, StartsHiddenAndPaintsNothing)
{
    Owner owner;
    EXPECT_FALSE (owner.overlay.isActive());
    EXPECT_FALSE (owner.overlay.isVisible());
    EXPECT_FALSE (owner.overlay.isTimerRunning());

    const auto image = uitest::paint (owner.overlay);
    EXPECT_EQ (uitest::countNear (image, image.getBounds(), juce::Colours::transparentBlack, 0),
               image.getWidth() * image.getHeight());
}

TEST (LoadingOverlay, ShowDimsTheAreaAndDrawsTheHexagon)
{
    Owner owner;
    owner.overlay.show();
    EXPECT_TRUE (owner.overlay.isActive());
    EXPECT_TRUE (owner.overlay.isVisible());
    EXPECT_TRUE (owner.overlay.isTimerRunning());
    EXPECT_EQ (owner.overlay.getTimerInterval(), 16);

    const auto image = uitest::paint (owner.overlay);
    EXPECT_TRUE (pixelIs (image, 20, 180, juce::Colour (0x99000000)));
    EXPECT_TRUE (pixelIs (image, 150, 100, juce::Colour (0x99000000)));   // the hexagon is hollow
    // First corner straight up at phase 0: (150, 70); the lower corner (150, 130).
    EXPECT_GT (uitest::countNear (image, { 148, 69, 5, 3 }, juce::Colours::white, 60), 0);
    EXPECT_GT (uitest::countNear (image, { 148, 128, 5, 3 }, juce::Colours::white, 60), 0);
    EXPECT_EQ (textInk (image), 0);

    // Over a white owner the dim fill darkens it to 40 %.
    const auto over = uitest::paintOver (owner.overlay, juce::Colours::white);
    EXPECT_TRUE (pixelIs (over, 20, 180, juce::Colour (0xff666666)));
}

TEST (LoadingOverlay, MessageShowsBelowAndHideClearsIt)
{
    Owner owner;
    owner.overlay.showWithMessage ("Loading folder 2/5...");
    EXPECT_EQ (owner.overlay.getMessage(), "Loading folder 2/5...");
    EXPECT_GT (textInk (uitest::paint (owner.overlay)), 10);

    owner.overlay.hide();
    EXPECT_FALSE (owner.overlay.isActive());
    EXPECT_FALSE (owner.overlay.isVisible());
    EXPECT_FALSE (owner.overlay.isTimerRunning());
    EXPECT_TRUE (owner.overlay.getMessage().isEmpty());

    owner.overlay.show();
    EXPECT_EQ (textInk (uitest::paint (owner.overlay)), 0);

    owner.overlay.showWithMessage ("Building pads...");
    owner.overlay.show();
    EXPECT_TRUE (owner.overlay.getMessage().isEmpty());
}

TEST (LoadingOverlay, TurnsThreeDegreesPerTickAndRestartsAtZero)
{
    Owner owner;
    owner.overlay.show();
    const auto start = uitest::paint (owner.overlay);

    owner.overlay.timerCallback();
    EXPECT_NEAR (owner.overlay.getPhase(), 0.05235988f, 1e-6f);

    for (int tick = 1; tick < 20; ++tick)
        owner.overlay.timerCallback();
    // 60 degrees: the hexagon covers itself again.
    const auto after20 = uitest::paint (owner.overlay);
    int differing = 0;
    for (int y = 0; y < start.getHeight(); ++y)
        for (int x = 0; x < start.getWidth(); ++x)
            if (! uitest::near (start.getPixelAt (x, y), after20.getPixelAt (x, y), 24))
                ++differing;
    EXPECT_LT (differing, 8);

    for (int tick = 20; tick < 120; ++tick)
        owner.overlay.timerCallback();
    const float phase = owner.overlay.getPhase();
    EXPECT_TRUE (phase < 1e-3f || phase > juce::MathConstants<float>::twoPi - 1e-3f) << phase;
    EXPECT_GE (phase, 0.0f);
    EXPECT_LE (phase, juce::MathConstants<float>::twoPi);

    owner.overlay.show();
    EXPECT_EQ (owner.overlay.getPhase(), 0.0f);
}

TEST (LoadingOverlay, ClicksReachTheComponentBelow)
{
    Owner owner;
    owner.overlay.show();
    EXPECT_EQ (owner.getComponentAt (juce::Point<int> (30, 20)), &owner.button);
    EXPECT_EQ (owner.getComponentAt (juce::Point<int> (200, 150)), &owner);
}

TEST (LoadingOverlay, ShowBringsItInFrontOfLaterSiblings)
{
    Owner owner;
    juce::Component later;
    owner.addAndMakeVisible (later);
    owner.overlay.show();
    EXPECT_EQ (owner.getIndexOfChildComponent (&owner.overlay), owner.getNumChildComponents() - 1);
    owner.removeChildComponent (&later);
}

// Work put behind the overlay waits at least its delay, also when JUCE's timer thread had slept
// most of its 100 ms with no timer to run (it would count that sleep against a new timer's first
// interval), at every point of such a sleep.
TEST (LoadingOverlay, WorkBehindItWaitsAtLeastItsDelay)
{
    constexpr int delayMs = 50;
    for (const int idleMs : { 0, 30, 60, 90, 120 })
    {
        testpump::pumpMessages (idleMs);
        const auto start = juce::Time::getMillisecondCounterHiRes();
        double calledAt = 0.0;
        callAfterAtLeast (delayMs, [&] { calledAt = juce::Time::getMillisecondCounterHiRes(); });
        ASSERT_TRUE (testpump::pumpUntil ([&] { return calledAt > 0.0; })) << "after " << idleMs << " ms idle";
        EXPECT_GE (calledAt - start, (double) delayMs) << "after " << idleMs << " ms idle";
    }
}
