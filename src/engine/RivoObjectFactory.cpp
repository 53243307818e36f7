#include "engine/RivoObjectFactory.h"

RivoObjectFactory::RivoObjectFactory()
    : m_NextUniqueId(1), m_RegisteredId(0), m_RegisteredData(nullptr), m_RegisteredDataSize(0)
{
}

RivoObjectFactory& RivoObjectFactory::operator=(const RivoObjectFactory& Other)
{
    m_NextUniqueId = Other.m_NextUniqueId;
    m_RegisteredId = Other.m_RegisteredId;
    m_RegisteredData = Other.m_RegisteredData;
    m_RegisteredDataSize = Other.m_RegisteredDataSize;
    return *this;
}

uint32_t RivoObjectFactory::GenerateUniqueId(void*)
{
    return m_NextUniqueId++;
}

void RivoObjectFactory::RegisterNextLoadData(const uint32_t& Id, void* Data, uint32_t Size)
{
    m_RegisteredId = Id;
    m_RegisteredData = Data;
    m_RegisteredDataSize = Size;
}

void* RivoObjectFactory::LoadObject(const uint32_t& Id, int32_t& TypeCode, RivoObjectSource& Source)
{
    // The image stands in for the file of the registered id only: any other
    // object is read from its own file.
    const uint32_t Wanted = Id;
    const bool Registered = m_RegisteredData && Wanted == m_RegisteredId;
    void* Object = Registered ? Source.BuildFromImage(Wanted, m_RegisteredData, m_RegisteredDataSize, TypeCode)
                              : Source.BuildFromFile(Wanted, TypeCode);
    if (Wanted == m_RegisteredId)
        ResetRegisteredInfo();
    return Object;
}

void RivoObjectFactory::ResetRegisteredInfo()
{
    m_RegisteredData = nullptr;
    m_RegisteredDataSize = 0;
    m_RegisteredId = 0;
}

// A new-expression of the record yields null and constructs nothing; the
// operators are noexcept so that the null is checked rather than used.
void* RivoObjectFactory::operator new(size_t) noexcept
{
    return nullptr;
}

void* RivoObjectFactory::operator new[](size_t) noexcept
{
    return nullptr;
}

void* RivoObjectFactory::operator new(size_t, void*) noexcept
{
    return nullptr;
}

void* RivoObjectFactory::operator new[](size_t, void*) noexcept
{
    return nullptr;
}

void RivoObjectFactory::operator delete(void*) noexcept
{
}

void RivoObjectFactory::operator delete[](void*) noexcept
{
}

void RivoObjectFactory::operator delete(void*, void*) noexcept
{
}

void RivoObjectFactory::operator delete[](void*, void*) noexcept
{
}
