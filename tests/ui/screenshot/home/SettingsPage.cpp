#include "ScreenshotPages.h"
#include "processor/ParameterIds.h"

// Two exit modes, a longer duration, the "Iver Dask" curve, no graceful stop and a soft attack.
static const bool settingsPageAdded = addScreenshotPage ("settings", [] (ORVELAudioProcessor& processor, const juce::File&)
{
    setScreenshotParameter (processor, ParameterIds::exitStutter, 1.0f);
    setScreenshotParameter (processor, ParameterIds::exitDoppler, 1.0f);
    setScreenshotParameter (processor, ParameterIds::exitDuration, 800.0f);
    setScreenshotParameter (processor, ParameterIds::glideType, 6.0f);
    setScreenshotParameter (processor, ParameterIds::gracefulStop, 0.0f);
    setScreenshotParameter (processor, ParameterIds::fadeIn, 20.0f);
});
