#pragma once
// The sound engine's object factory record: the counter that hands out the
// 32-bit ids of sound objects, and one registration of load data held in
// memory, which stands in for an object's file at its next load.
//
// The sound engine's object manager holds the one factory by value and its
// loading manager takes the type as a template parameter. The record never
// owns the registered memory: neither a reset nor an assignment frees or
// copies it, it stays the registering caller's.
//
// Objects of the record are never made on the heap: every form of new is
// private and gives null (and every delete does nothing).

#include <cstddef>
#include <cstdint>

// What builds a sound object for LoadObject: from an image of its file in
// memory, or from the file itself. Each answers the object, or null when
// the load fails, and sets the object's type code.
class RivoObjectSource
{
public:
    virtual void* BuildFromImage(uint32_t Id, const void* Image, uint32_t ImageSize, int32_t& TypeCode) = 0;
    virtual void* BuildFromFile(uint32_t Id, int32_t& TypeCode) = 0;

protected:
    ~RivoObjectSource() = default;
};

class RivoObjectFactory
{
public:
    // Next id 1, nothing registered.
    RivoObjectFactory();
    RivoObjectFactory(const RivoObjectFactory& Other) = default;
    // Copies the four members in order; the registered memory is shared, not copied.
    RivoObjectFactory& operator=(const RivoObjectFactory& Other);

    // The next id, then one more for the call after (no check at the top of the range).
    uint32_t GenerateUniqueId(void* Object);
    // The image to build the object of Id from at its next load.
    void RegisterNextLoadData(const uint32_t& Id, void* Data, uint32_t Size);
    // Loads the object of Id: from the registered image when it was
    // registered for this very id, else from its file. A load of the
    // registered id then empties the registration.
    void* LoadObject(const uint32_t& Id, int32_t& TypeCode, RivoObjectSource& Source);

    uint32_t m_NextUniqueId;
    uint32_t m_RegisteredId; // 0: nothing registered
    void* m_RegisteredData;  // null: nothing registered
    uint32_t m_RegisteredDataSize;

private:
    // Empties the registration; the id counter keeps its value.
    void ResetRegisteredInfo();

    static void* operator new(size_t Size) noexcept;
    static void* operator new[](size_t Size) noexcept;
    static void* operator new(size_t Size, void* Place) noexcept;
    static void* operator new[](size_t Size, void* Place) noexcept;
    static void operator delete(void* Block) noexcept;
    static void operator delete[](void* Block) noexcept;
    static void operator delete(void* Block, void* Place) noexcept;
    static void operator delete[](void* Block, void* Place) noexcept;

    // A new that can give null must say it throws nothing, or its null is used.
    static_assert(noexcept(operator new(sizeof(uint32_t))) && noexcept(operator new[](sizeof(uint32_t))) && noexcept(
        operator new(sizeof(uint32_t), nullptr)) && noexcept(operator new[](sizeof(uint32_t), nullptr)));
};
