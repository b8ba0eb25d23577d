/*
 * Pairs each strip's control slot with its parameter IDs.
 */
#include "ui/pages/StripParameterIds.h"
#include "engines/LooperEngine.h"
#include "processor/ParameterIds.h"

StripParameterIds looperStripParameterId (int pad)
{
    using ParameterIds::Pad;
    // Filled by position, so the order must follow the struct's fields; swapping two of the
    // strings would still compile.
    return { pad, ParameterIds::pad (pad, Pad::step), ParameterIds::pad (pad, Pad::control),
             ParameterIds::pad (pad, Pad::neutral), ParameterIds::pad (pad, Pad::channel) };
}

StripParameterIds looperMasterParameterId()
{
    return { LooperEngine::masterSlot, ParameterIds::looperStep, ParameterIds::looperMasterControl,
             ParameterIds::looperMasterNeutral, ParameterIds::looperMasterChannel };
}
