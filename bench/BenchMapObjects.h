#pragma once
// The benchmarks that run on the map compiler's object system (every native
// class, the real file service): it starts once, when the first benchmark
// needs it, and stops after the last one, before the class records go at
// exit (their tear-down needs the object system still standing).

#include "tools/mapbuild/MapWrite.h"

#include <benchmark/benchmark.h>

inline bool& MapObjectSystemStarted()
{
    static bool Started = false;
    return Started;
}

inline void StartMapObjectSystemOnce()
{
    if (MapObjectSystemStarted())
        return;
    StartMapObjectSystem();
    MapObjectSystemStarted() = true;
}

// The program's main: the benchmarks asked for, then the object system stopped.
inline int RunMapObjectBenchmarks(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (MapObjectSystemStarted())
        StopMapObjectSystem();
    return 0;
}
