#pragma once
// bdCircularBuffer: a block of elements with a used part between a read
// and a write position, used here without wrapping around: bytes are
// appended behind the used block and taken from its front, and the used
// block is moved back to the start of the storage when the room behind it
// runs out. Storage is the kit's (owned) or the caller's.

#include "online_service/bdCore/bdLog.h"
#include "online_service/bdCore/bdMemory.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

template <class T>
class bdCircularBuffer
{
    static_assert(std::is_trivially_copyable_v<T>, "bdCircularBuffer holds trivially copyable elements");

public:
    // Owned storage of Capacity elements (none when the allocation fails).
    explicit bdCircularBuffer(uint32_t Capacity)
    {
        T* Storage = static_cast<T*>(bdAllocate(sizeof(T) * Capacity));
        if (Storage)
            attach(Storage, Capacity, true);
    }
    // The caller's storage, not freed here.
    bdCircularBuffer(T* Storage, uint32_t Capacity)
    {
        if (Storage)
            attach(Storage, Capacity, false);
    }
    ~bdCircularBuffer()
    {
        if (m_ownsStorage)
            bdDeallocate(m_start);
    }
    bdCircularBuffer(const bdCircularBuffer&) = delete;
    bdCircularBuffer& operator=(const bdCircularBuffer&) = delete;

    bool isValid() const { return m_start != nullptr; }
    uint32_t getCapacity() const { return m_capacity; }
    uint32_t getFreeBlockSize() const { return uint32_t(m_end - m_write); }
    uint32_t getUsedBlockSize() const
    {
        if (m_write < m_read)
        {
            bdLogMessage(bdLogType::Error, "bd/err", "bdConnection/circularBuffer",
                         "Buffer seems wrapped, but not allowed.");
            return 0;
        }
        return uint32_t(m_write - m_read);
    }
    // The room in front of the used block, which aligning gives back.
    uint32_t getBytesBeforeUsedBlock() const { return uint32_t(m_read - m_start); }
    T* getFreeBlock() { return m_write; }
    T* getUsedBlock() { return m_read; }
    const T* getUsedBlock() const { return m_read; }

    // Moves the used block to the start of the storage.
    void alignUsedBlock()
    {
        const uint32_t Used = getUsedBlockSize();
        if (Used && m_read != m_start)
            std::memmove(m_start, m_read, sizeof(T) * Used);
        m_read = m_start;
        m_write = m_start + Used;
    }
    // Commits Count elements written into the free block.
    bool protectBlock(uint32_t Count)
    {
        if (Count > getFreeBlockSize())
        {
            bdLogMessage(bdLogType::Error, "bd/err", "bdConnection/circularBuffer",
                         "Tried to put more data than allowed.");
            return false;
        }
        m_write += Count;
        return true;
    }
    // Discards Count elements from the front of the used block.
    bool freeBlock(uint32_t Count)
    {
        if (Count > getUsedBlockSize())
        {
            bdLogMessage(bdLogType::Error, "bd/err", "bdConnection/circularBuffer",
                         "Tried to remove more data than available.");
            return false;
        }
        m_read += Count;
        return true;
    }
    // Copies Count elements behind the used block; false (nothing changed)
    // when they do not all fit.
    bool appendBuffer(const T* Source, uint32_t Count)
    {
        if (Count > getFreeBlockSize())
            return false;
        if (Count)
            std::memcpy(m_write, Source, sizeof(T) * Count);
        m_write += Count;
        return true;
    }
    // Takes Count elements from the front of the used block; false (nothing
    // changed) when fewer are there.
    bool removeBuffer(T* Destination, uint32_t Count)
    {
        if (!peekBuffer(Destination, Count))
            return false;
        m_read += Count;
        return true;
    }
    // Copies Count elements from the front without taking them.
    bool peekBuffer(T* Destination, uint32_t Count) const
    {
        if (Count > getUsedBlockSize())
            return false;
        if (Count)
            std::memcpy(Destination, m_read, sizeof(T) * Count);
        return true;
    }

private:
    void attach(T* Storage, uint32_t Capacity, bool Owns)
    {
        m_start = Storage;
        m_end = Storage + Capacity;
        m_read = Storage;
        m_write = Storage;
        m_capacity = Capacity;
        m_ownsStorage = Owns;
    }

    uint32_t m_capacity = 0;
    T* m_start = nullptr;
    T* m_end = nullptr;
    T* m_read = nullptr;
    T* m_write = nullptr;
    bool m_ownsStorage = false;
};
