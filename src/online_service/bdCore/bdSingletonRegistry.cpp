/*
 * Keeps clean-up routines in a fixed array used as a stack, so that objects registered later are
 * torn down before those they may depend on.
 */
#include "online_service/bdCore/bdSingletonRegistry.h"

#include "online_service/bdCore/bdLog.h"

bdSingletonRegistry& bdSingletonRegistry::getInstance()
{
    static bdSingletonRegistry Registry;
    return Registry;
}

bool bdSingletonRegistry::addCleanupFunction(CleanupFunction Function)
{
    if (m_cleaningUp || !Function)
        return false;
    if (m_count == MaxFunctions)
    {
        bdLogMessage(bdLogType::Error, "bd/err", "bdCore/singletonRegistry", "Too many singletons.");
        return false;
    }
    m_functions[m_count++] = Function;
    return true;
}

void bdSingletonRegistry::cleanUp()
{
    // Set before the first routine runs, so a routine that tries to register another is refused.
    m_cleaningUp = true;
    while (m_count)
    {
        // The entry is removed before its call, so a nested cleanUp does not run it again.
        const CleanupFunction Function = m_functions[--m_count];
        Function();
    }
}

void bdSingletonRegistry::resetForTests()
{
    m_count = 0;
    m_cleaningUp = false;
}
