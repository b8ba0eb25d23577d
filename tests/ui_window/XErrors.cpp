// JUCE installs its X error handler only in a JUCEApplication; in this program Xlib's default
// handler would end the process on the first error, such as the window-manager properties that a
// bare virtual display lacks. This handler ignores errors, as JUCE's own does.
#include <X11/Xlib.h>

namespace
{
int ignoreXError (Display*, XErrorEvent*)
{
    return 0;
}

const auto previousHandler = XSetErrorHandler (ignoreXError);
} // namespace
