#pragma once

#include <juce_core/juce_core.h>

// A juce::String that several threads read and replace as a whole: every access copies the value
// under a spin lock (a copy only shares the string's text, it allocates nothing), so a reader
// never sees a half-written value. The text a replacement drops is freed outside the lock.
// Any thread; not for the audio thread (a replacement may free memory).
class LockedString
{
public:
    LockedString() = default;
    LockedString (const LockedString&) = delete;
    LockedString& operator= (const LockedString&) = delete;

    LockedString& operator= (const juce::String& text)
    {
        set (text);
        return *this;
    }

    void set (juce::String text)
    {
        {
            const juce::SpinLock::ScopedLockType lock (guard);
            std::swap (value, text);
        }
    }

    juce::String get() const
    {
        const juce::SpinLock::ScopedLockType lock (guard);
        return value;
    }

    operator juce::String() const { return get(); }

    friend bool operator== (const LockedString& a, const juce::String& b) { return a.get() == b; }
    friend bool operator!= (const LockedString& a, const juce::String& b) { return a.get() != b; }

    void clear()             { set ({}); }
    bool isEmpty() const     { return get().isEmpty(); }
    bool isNotEmpty() const  { return get().isNotEmpty(); }

private:
    mutable juce::SpinLock guard;
    juce::String value;
};
