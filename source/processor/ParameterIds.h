#pragma once

#include <juce_core/juce_core.h>

// The host parameters' ids, as the host, saved states and the pages know them. A global or module
// id is a constant named after the id itself; a per-row or per-pad id is made from its index and
// key. The ids never change: they are the saved-state keys.
namespace ParameterIds
{
constexpr const char* masterVolume        = "masterVolume";
constexpr const char* globalTranspose     = "globalTranspose";
constexpr const char* syncToLodestar      = "syncToLodestar";
constexpr const char* gracefulStop        = "gracefulStop";

constexpr const char* emitterRhythmKnob   = "emitter_rhythmKnob";
constexpr const char* emitterHumanize     = "emitter_humanize";
constexpr const char* emitterMaxParticles = "emitter_maxParticles";
constexpr const char* emitterMode         = "emitter_mode";
constexpr const char* emitterAllPlaying   = "emitter_allPlaying";
constexpr const char* emitterAutoAssign   = "emitter_autoAssign";

constexpr const char* looperMasterVolume  = "looper_masterVolume";
constexpr const char* looperGlide         = "looper_glide";
constexpr const char* looperAllPlaying    = "looper_allPlaying";
constexpr const char* looperStep          = "looper_step";
constexpr const char* looperStepReturn    = "looper_stepReturn";
constexpr const char* looperStepVelGlide  = "looper_stepVelGlide";
constexpr const char* looperMasterControl = "looper_masterControl";
constexpr const char* looperMasterNeutral = "looper_masterNeutral";
constexpr const char* looperMasterSource  = "looper_masterSource";
constexpr const char* looperBendRange     = "looper_bendRange";
constexpr const char* looperMasterChannel = "looper_masterChannel";
constexpr const char* looperSoften        = "looper_soften";

constexpr const char* seqVolume           = "seq_volume";
constexpr const char* seqPortamento       = "seq_portamento";
constexpr const char* seqMidiOutput       = "seq_midiOutput";
constexpr const char* sequencerPlaying    = "sequencer_playing";

constexpr const char* exitStutter         = "exit_stutter";
constexpr const char* exitFilter          = "exit_filter";
constexpr const char* exitDoppler         = "exit_doppler";
constexpr const char* exitDuration        = "exit_duration";
constexpr const char* fadeIn              = "fade_in";
constexpr const char* glideType           = "glide_type";

constexpr const char* midiKeyboardTarget  = "midi_keyboardTarget";

constexpr const char* keyboardVolume      = "keyboard_volume";
constexpr const char* keyboardGlide       = "keyboard_glide";
constexpr const char* keyboardNoteSource  = "keyboard_noteSource";
constexpr const char* keyboardRelease     = "keyboard_release";
constexpr const char* keyboardVelSens     = "keyboard_velSens";
constexpr const char* keyboardMaxVoices   = "keyboard_maxVoices";
constexpr const char* keyboardBendRange   = "keyboard_bendRange";
constexpr const char* keyboardOneShot     = "keyboard_oneShot";
constexpr const char* keyboardCorrection  = "keyboard_correction";
constexpr const char* keyboardTuneSamples = "keyboard_tuneSamples";

// The keys of one emitter row's parameters: "emitter_" + row + "_" + key.
enum class Emitter { volume, humanize, maxParticles, mode, rhythm, glide, midiNote, playing };

// The keys of one Looper pad's parameters: "looper_pad" + pad + "_" + key, but the transport flag
// is "looper_pad_" + pad + "_playing".
enum class Pad { volume, repeatMode, noteSource, portamento, step, control, neutral, channel, playing };

// Builds a juce::String: message thread (or any thread that may allocate).
juce::String emitter (int row, Emitter key);
juce::String pad (int pad, Pad key);

const char* keyName (Emitter key) noexcept;
const char* keyName (Pad key) noexcept;
} // namespace ParameterIds
