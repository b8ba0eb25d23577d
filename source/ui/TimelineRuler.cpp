/*
 * Draws a label for each whole second that fits and turns a press into a time by the same scale,
 * which setScale supplies.
 */
#include "ui/TimelineRuler.h"

void TimelineRuler::setScale (double loopLengthSeconds, float newPixelsPerSecond)
{
    loopLength = loopLengthSeconds;
    pixelsPerSecond = newPixelsPerSecond;
    repaint();
}

double TimelineRuler::timeAt (float x) const noexcept
{
    // The lower limit is applied last, so a press left of the ruler gives 0 even if the loop
    // length is negative.
    return juce::jmax (0.0, juce::jmin ((double) x / pixelsPerSecond, loopLength));
}

void TimelineRuler::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff12121a));
    g.setColour (juce::Colour (0x80ffffff));
    g.setFont (10.0f);

    for (int t = 0; (double) t <= loopLength; ++t)
    {
        const float x = (float) t * pixelsPerSecond;
        if (x > (float) getWidth())
            break;
        g.drawText (juce::String (t) + "s", (int) x + 2, 0, 40, getHeight(), juce::Justification::centredLeft, true);
    }
}

void TimelineRuler::mouseDown (const juce::MouseEvent& e)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (onSeek)
        onSeek (timeAt (e.position.x));
}
