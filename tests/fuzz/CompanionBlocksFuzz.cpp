// The companion's two shared blocks as raw bytes: the first byte sets how many of the rest form
// "KeyloomSharedState" (so blocks come short, whole and long), the remainder forms
// "KeyloomScaleMessage". Both are written to shared memory under this process's own names, read by
// a real processor's link thread and built into a harmony by its audio routine. Whatever the bytes,
// the scale stays within one octave, the chord finite (within the octave unless a message's offsets
// move it), both within their sizes, and the root and the chord name stay valid.
#include "FuzzSupport.h"
#include "processor/ORVELAudioProcessor.h"

#include <cmath>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 256;
constexpr size_t longestBlock = 2 * sizeof (ScaleMessageBlock);

struct Names
{
    std::string state = "/orvel_fuzz_state_" + std::to_string (getpid());
    std::string message = "/orvel_fuzz_message_" + std::to_string (getpid());
};

const Names& names()
{
    static const Names* n = []
    {
        auto* made = new Names();
        std::atexit ([] { shm_unlink (names().state.c_str()); shm_unlink (names().message.c_str()); });
        return made;
    }();
    return *n;
}

void writeBlock (const std::string& name, const uint8_t* data, size_t size)
{
    const int fd = shm_open (name.c_str(), O_RDWR | O_CREAT, 0600);
    FUZZ_CHECK (fd >= 0);
    FUZZ_CHECK (ftruncate (fd, (off_t) size) == 0);
    FUZZ_CHECK (size == 0 || pwrite (fd, data, size, 0) == (ssize_t) size);
    close (fd);
}

ORVELAudioProcessor& processor()
{
    static ORVELAudioProcessor* instance = []
    {
        const auto home = fuzzsupport::scratchFolder().getChildFile ("home");
        home.createDirectory();
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        juce::initialiseJuce_GUI(); // stays up until the process ends
        CompanionBlockNames blockNames;
        blockNames.sharedState = names().state;
        blockNames.scaleMessage = names().message;
        setCompanionBlockNames (blockNames);
        auto* p = new ORVELAudioProcessor();
        p->prepareToPlay (rate, blockSize);
        // The link thread must not outlive the statics it reads.
        std::atexit ([] { processor().companionLink.stop(); });
        return p;
    }();
    return *instance;
}

void checkScale (const HarmonyPitches& scale)
{
    FUZZ_CHECK (! scale.empty() && scale.size() <= maxHarmonyPitches);
    for (double pitch : scale)
        FUZZ_CHECK (std::isfinite (pitch) && pitch >= 0.0 && pitch <= 12.0);
}

// Chord tones are pitch classes plus, while a message is active, its offsets: any finite number of
// semitones, which may take a tone out of the octave (the fitting takes pitches modulo 12).
void checkChord (const HarmonyPitches& chord, bool messageActive)
{
    FUZZ_CHECK (chord.size() <= maxHarmonyPitches);
    for (double pitch : chord)
        FUZZ_CHECK (std::isfinite (pitch) && (messageActive || (pitch >= 0.0 && pitch <= 12.0)));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size < 1 || size > 1 + longestBlock)
        return 0;
    auto& p = processor();

    const size_t stateBytes = juce::jmin ((size_t) data[0], size - 1);
    writeBlock (names().state, data + 1, stateBytes);
    writeBlock (names().message, data + 1 + stateBytes, size - 1 - stateBytes);
    FUZZ_CHECK (p.companionLink.awaitNextRead());

    juce::AudioBuffer<float> audio (2, blockSize);
    juce::MidiBuffer midi;
    p.processBlock (audio, midi);

    checkScale (p.cachedScale);
    checkChord (p.cachedChord, p.messageActive);
    FUZZ_CHECK (p.sharedRoot.load() >= 0 && p.sharedRoot.load() < 12);
    FUZZ_CHECK (p.getChordName().length() < 32);
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        for (int i = 0; i < blockSize; ++i)
            FUZZ_CHECK (std::isfinite (audio.getSample (ch, i)));
    return 0;
}
