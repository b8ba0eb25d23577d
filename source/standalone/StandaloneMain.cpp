// The stand-alone program's entry: JUCE's stand-alone application, started only when there is a
// display for its window (JUCE's X11 code would crash without one).
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <cstdlib>

juce::JUCEApplicationBase* juce_CreateApplication();

extern "C" int main (int argc, char* argv[])
{
    const char* display = std::getenv ("DISPLAY");
    if (display == nullptr || *display == '\0')
    {
        std::fputs ("Orvel needs a graphical display: DISPLAY is not set\n", stderr);
        return 1;
    }

    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main (argc, (const char**) argv);
}
