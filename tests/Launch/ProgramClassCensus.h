#pragma once
// Looks at every native class of the program through the object system once
// it has started: each class of Core's rows and of the package tables must
// be registered in its package and completed (in the object array, native,
// with the registration bits and, above Core, a default object of its own
// class), and the engine's classes must carry the engine's C++ records.

#include <string>

struct FProgramClassCensus
{
    int Listed = 0;       // classes of the tables (Core's rows included)
    int Registered = 0;   // found as <package>.<name>
    int Completed = 0;    // registered and completed
    std::string Problems; // one line per class that falls short
};

FProgramClassCensus TakeProgramClassCensus();
