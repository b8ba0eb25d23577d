#pragma once

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif

// Whether the runs of frames (InterpolatedRun.h, BiquadRun.h) can go four frames at a time: SSE2
// is there on every x86-64 machine. Their `fourAtATime` template parameter defaults to it; false
// takes the frame-by-frame form that other machines run, so that it is tested everywhere.
namespace fourframes
{
#if defined(__SSE2__)
constexpr bool available = true;
#else
constexpr bool available = false;
#endif
} // namespace fourframes
