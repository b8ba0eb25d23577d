#pragma once

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
 #include <immintrin.h>
 // Code using these lanes runs inside a function marked ORVEL_EIGHT_LANES, only where
 // fourframes::eightLanesOnThisMachine holds.
 #define ORVEL_HAS_EIGHT_LANES 1
 #define ORVEL_EIGHT_LANES __attribute__ ((target ("avx2,fma")))
#else
 #define ORVEL_HAS_EIGHT_LANES 0
#endif

// Whether the runs of frames (InterpolatedRun.h, BiquadRun.h) can go four frames at a time: SSE2
// is there on every x86-64 machine. Their template parameters (`fourAtATime`, `Form`) default to
// it, and the frame-by-frame form that other machines run can be asked for, so that it is tested
// everywhere. Where the machine has AVX2 and FMA (asked once, at start-up), a filter run of two
// channels goes as eight lanes, four frames of each channel side by side.
namespace fourframes
{
#if defined(__SSE2__)
constexpr bool available = true;
#else
constexpr bool available = false;
#endif

#if ORVEL_HAS_EIGHT_LANES
inline const bool eightLanesOnThisMachine = []
{
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
}();
#else
inline const bool eightLanesOnThisMachine = false;
#endif
} // namespace fourframes
