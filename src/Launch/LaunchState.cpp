/*
 * Defines the launcher's shared flags; constinit makes the atomics ready before any dynamic
 * initializer can read them.
 */
#include "Launch/LaunchState.h"

constinit std::atomic<int32_t> CriticalError{0};
constinit std::atomic<int32_t> Guarded{0};
constinit std::atomic<int32_t> MainLoopRunning{0};
constinit std::atomic<int32_t> IsStarted{0};
constinit std::atomic<int32_t> SlowTaskActive{0};
constinit std::atomic<FLogOutput*> LogEchoWindow{nullptr};
std::recursive_mutex LogEchoLock;
