#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

// The two shared-memory blocks that the companion application Keyloom writes: its current scale and
// chord, and an optional microtonal scale. Both are little-endian and laid out exactly as declared.

static_assert (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the companion's blocks are little-endian");

// "KeyloomSharedState": a plain change counter in front of the scale and chord.
struct SharedStateBlock
{
    uint64_t sequence;        // any new value means new data
    int32_t scaleRoot;        // pitch class 0..11
    int32_t scaleFamily;      // 0..6, the order of scaleFamilyIntervals
    int32_t chordRoot;        // pitch class, a label for display
    uint16_t chordMask;       // bit i = pitch class i, bits 0..11; 0 = no chord
    char chordName[32];       // NUL-terminated within the field
    uint16_t reserved54;      // 0 when we create the block
    uint64_t reserved56;      // 12000 when we create the block
    uint64_t reserved64;
    uint64_t reserved72;

    static constexpr uint64_t initialReserved56 = 12000;
};

// The microtonal scale of "KeyloomScaleMessage", with per-pitch-class chord offsets. The default
// values are the processor's initial copy.
struct ScaleMessagePayload
{
    static constexpr int maxPitches = 32;

    double tonic = 0.0;               // semitones, taken modulo 12
    double reserved8 = 12.0;
    int32_t pitchCount = 0;           // > 0 to be used; at most maxPitches are used
    uint8_t reserved20[4] {};
    double pitches[maxPitches] {};    // semitones, any octave
    uint8_t reserved280[368] {};
    uint32_t offsetMask = 0;          // bit i: offsets[i] applies to chord pitch class i
    int32_t boundRoot = -1;           // scale root the message belongs to; negative = not bound
    int32_t boundFamily = -1;         // scale family the message belongs to
    uint8_t reserved660[4] {};
    double offsets[12] {};            // semitones added to a chord tone
};

// "KeyloomScaleMessage": a header whose sequence works as a sequence lock (odd while written).
struct ScaleMessageBlock
{
    static constexpr uint32_t expectedMagic = 0x4B4C534D; // "KLSM", most significant byte first
    static constexpr uint32_t expectedVersion = 1;

    uint32_t magic;
    uint32_t version;
    uint64_t sequence;        // 0 = none yet, odd = being written, even = complete
    uint8_t reserved16[8];
    ScaleMessagePayload payload;
};

static_assert (std::is_standard_layout_v<SharedStateBlock> && std::is_trivially_copyable_v<SharedStateBlock>);
static_assert (sizeof (SharedStateBlock) == 80);
static_assert (offsetof (SharedStateBlock, sequence) == 0);
static_assert (offsetof (SharedStateBlock, scaleRoot) == 8);
static_assert (offsetof (SharedStateBlock, scaleFamily) == 12);
static_assert (offsetof (SharedStateBlock, chordRoot) == 16);
static_assert (offsetof (SharedStateBlock, chordMask) == 20);
static_assert (offsetof (SharedStateBlock, chordName) == 22);
static_assert (offsetof (SharedStateBlock, reserved54) == 54);
static_assert (offsetof (SharedStateBlock, reserved56) == 56);
static_assert (offsetof (SharedStateBlock, reserved64) == 64);
static_assert (offsetof (SharedStateBlock, reserved72) == 72);

static_assert (std::is_standard_layout_v<ScaleMessagePayload> && std::is_trivially_copyable_v<ScaleMessagePayload>);
static_assert (sizeof (ScaleMessagePayload) == 760);
static_assert (offsetof (ScaleMessagePayload, tonic) == 0);
static_assert (offsetof (ScaleMessagePayload, reserved8) == 8);
static_assert (offsetof (ScaleMessagePayload, pitchCount) == 16);
static_assert (offsetof (ScaleMessagePayload, reserved20) == 20);
static_assert (offsetof (ScaleMessagePayload, pitches) == 24);
static_assert (offsetof (ScaleMessagePayload, reserved280) == 280);
static_assert (offsetof (ScaleMessagePayload, offsetMask) == 648);
static_assert (offsetof (ScaleMessagePayload, boundRoot) == 652);
static_assert (offsetof (ScaleMessagePayload, boundFamily) == 656);
static_assert (offsetof (ScaleMessagePayload, reserved660) == 660);
static_assert (offsetof (ScaleMessagePayload, offsets) == 664);

static_assert (std::is_standard_layout_v<ScaleMessageBlock> && std::is_trivially_copyable_v<ScaleMessageBlock>);
static_assert (sizeof (ScaleMessageBlock) == 784);
static_assert (offsetof (ScaleMessageBlock, magic) == 0);
static_assert (offsetof (ScaleMessageBlock, version) == 4);
static_assert (offsetof (ScaleMessageBlock, sequence) == 8);
static_assert (offsetof (ScaleMessageBlock, reserved16) == 16);
static_assert (offsetof (ScaleMessageBlock, payload) == 24);
