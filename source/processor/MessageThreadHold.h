#pragma once

#include <juce_events/juce_events.h>

#include <optional>

// Holds JUCE's message-manager lock while it is acquired on a thread that is not the message
// thread (a host's thread creating, restoring or destroying the plug-in): the message thread's
// timers, such as the parameter tree's, then wait. On the message thread, or without a message
// manager, it holds nothing. Any thread but the audio thread (acquiring may wait).
class MessageThreadHold
{
public:
    MessageThreadHold() { acquire(); }
    ~MessageThreadHold() = default;

    void acquire()
    {
        if (lock.has_value())
            return;
        if (auto* mm = juce::MessageManager::getInstanceWithoutCreating(); mm != nullptr && ! mm->isThisTheMessageThread())
            lock.emplace();
    }

    void release() { lock.reset(); }

private:
    std::optional<juce::MessageManagerLock> lock;

    JUCE_DECLARE_NON_COPYABLE (MessageThreadHold)
};
