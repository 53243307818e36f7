#pragma once
// The length of one count of the processor's cycle counter
// (plat::ReadCycleCounter), measured by platform detection at start-up;
// frame timing and the task profiler turn counter differences into time with it.

// Seconds per cycle count; 1.0 until measured.
extern double GCycleSeconds;
