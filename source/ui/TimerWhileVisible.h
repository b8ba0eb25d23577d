#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Runs a component's timer only while the component and all its parents are visible, so a page
// behind another tab (which the tabs hide and take out) runs no timer work; it follows visibility
// changes of all of them and moves to new parents. Message thread only.
class TimerWhileVisible : private juce::ComponentMovementWatcher
{
public:
    TimerWhileVisible (juce::Component& componentToFollow, juce::Timer& timerToRun);

    // The interval the timer runs at while visible; 0 keeps it stopped.
    void setInterval (int intervalMs);

private:
    bool isVisibleUpToTheTop() const;
    void apply();

    using juce::ComponentMovementWatcher::componentMovedOrResized;
    void componentMovedOrResized (bool, bool) override {}
    void componentPeerChanged() override { apply(); }
    void componentVisibilityChanged() override { apply(); }
    // Every visibility change of the component or a parent, shown on screen or not.
    void componentVisibilityChanged (juce::Component&) override { apply(); }

    juce::Component& owner;
    juce::Timer& timer;
    int interval = 0;
    bool hasRun = false;

    JUCE_DECLARE_NON_COPYABLE (TimerWhileVisible)
};
