#pragma once
// bdSingletonRegistry: the online kit's list of clean-up routines for its
// process-wide objects (such as the lobby message factory). Whoever shuts the
// kit down calls cleanUp, which runs the routines, newest first; once it has
// begun, nothing more is taken.

#include <cstdint>

class bdSingletonRegistry
{
public:
    using CleanupFunction = void (*)();

    static bdSingletonRegistry& getInstance();

    // Appends a routine; false (nothing appended) once clean-up has begun.
    bool addCleanupFunction(CleanupFunction Function);
    // Runs every routine once, newest first.
    void cleanUp();
    bool isCleaningUp() const { return m_cleaningUp; }
    // Tests: forgets the routines and takes new ones again.
    void resetForTests();

private:
    static constexpr uint32_t MaxFunctions = 64;
    CleanupFunction m_functions[MaxFunctions] = {};
    uint32_t m_count = 0;
    bool m_cleaningUp = false;
};
