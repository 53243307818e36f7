#pragma once
// Runs a benchmark program's benchmarks on the allocator the program ships
// with, installed the way the program installs it: the pooled allocator as
// GAllocator, and the program's global operator new and delete (linked into
// the benchmark) going through it. Then, unless told otherwise, the program
// starts itself again on the system heap (glibc) and prints both times side
// by side:
//
//   --allocator=both     (the default) shipped allocator, then the system heap
//   --allocator=shipped  the shipped allocator only
//   --allocator=system   the system heap only
//
// The other arguments are Google Benchmark's and go to both runs.

int RunBenchmarksOnShippedAllocator(int Argc, char** Argv);
