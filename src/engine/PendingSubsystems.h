#pragma once
// Placeholders for the subsystems the game engine drives but that are not
// built yet. Everything here does nothing observable: each placeholder only
// reports its step to GPendingTrace (when a test installs one) and answers
// neutrally (no session, no loading screen, nothing consumed).
//
// When a subsystem lands, it installs its own implementation in
// GEngineServices (EngineServices.h) and deletes its placeholder here.
//
//   placeholder                         replaced by
//   FPendingNetwork                     game networking and travel

#include "engine/EngineSubsystems.h"

#include <cstdint>

class UClass;

// Reports one placeholder step (the text names the service and the step,
// e.g. u"Network.StartThread"). Null: nothing is reported.
using FPendingTraceHook = void (*)(const char16_t* Step);
extern FPendingTraceHook GPendingTrace;

