/*
 * Keeps the table of session IDs and their shared keys, together with the value types it is built
 * from. IDs and keys are fixed byte arrays compared whole, and equal IDs give equal hashes because
 * getHash reads the same bytes as operator==. put enters pairs and get fills in the caller's key.
 * A registered listener hears of leaving IDs through clear(), which the destructor bypasses by
 * emptying the map directly.
 */
#include "online_service/bdSocket/bdSecurityKeyMap.h"

#include "online_service/bdCore/bdLog.h"

#include <cstdio>
#include <cstring>

namespace
{
constexpr const char* Area = "bdCore/bdSocket/bdSecurity";
constexpr uint8_t DefaultKeyFill = 0x5A;
} // namespace

bdSecurityID::bdSecurityID()
{
    std::memset(m_ab, 0x01, Size);
}

bdSecurityID::bdSecurityID(const uint8_t Bytes[Size])
{
    std::memcpy(m_ab, Bytes, Size);
}

bool bdSecurityID::operator==(const bdSecurityID& Other) const
{
    return std::memcmp(m_ab, Other.m_ab, Size) == 0;
}

void bdSecurityID::toString(char Buffer[36]) const
{
    uint32_t Length = 0;
    for (uint32_t I = 0; I < Size; ++I)
    {
        // True at I = 4 alone, so the text is 8 digits, a space and 8 digits, and its terminator
        // lands at index 17.
        if (I > 0 && I % 4 == 0)
            Buffer[Length++] = ' ';
        std::snprintf(Buffer + Length, 3, "%02x", m_ab[I]);
        Length += 2;
    }
    Buffer[Length] = 0;
}

bdSecurityKey::bdSecurityKey()
{
    std::memset(m_ab, DefaultKeyFill, Size);
}

bdSecurityKey::bdSecurityKey(const uint8_t Bytes[Size])
{
    std::memcpy(m_ab, Bytes, Size);
}

bool bdSecurityKey::operator==(const bdSecurityKey& Other) const
{
    return std::memcmp(m_ab, Other.m_ab, Size) == 0;
}

bool bdSecurityKey::isDefaultFill() const
{
    return *this == bdSecurityKey();
}

uint32_t bdHashingClass::getHash(const bdSecurityID& ID)
{
    uint32_t Hash = 0;
    // Unsigned arithmetic wraps, so no byte value can overflow badly. Six zero bytes followed by 1
    // and 2 give 1 * 31 + 2 = 33.
    for (uint32_t I = 0; I < bdSecurityID::Size; ++I)
        Hash = Hash * 31u + ID.getBytes()[I];
    return Hash;
}

bdSecurityKeyMap::bdSecurityKeyMap() = default;

bdSecurityKeyMap::~bdSecurityKeyMap()
{
    m_map.clear();
}

bool bdSecurityKeyMap::put(const bdSecurityID& ID, const bdSecurityKey& Key)
{
    char Text[36];
    ID.toString(Text);
    bdLogInfo(Area, "Putting bdSecurityID: %s", Text);
    // Checked before the map is touched, so a refused key leaves an existing entry for the ID as
    // it was.
    if (Key.isDefaultFill())
    {
        bdLogWarn(Area, "A security key left at its default fill is refused.");
        return false;
    }
    if (!m_map.put(ID, Key))
    {
        bdLogInfo(Area, "bdSecurityID already present.");
        return false;
    }
    return true;
}

bool bdSecurityKeyMap::get(const bdSecurityID& ID, bdSecurityKey& Key)
{
    char Text[36];
    ID.toString(Text);
    bdLogInfo(Area, "Searching for bdSecurityID: %s", Text);
    if (m_map.get(ID, Key))
    {
        bdLogInfo(Area, "Found bdSecurityKey.");
        return true;
    }
    bdLogInfo(Area, "bdSecurityID not present");
    return false;
}

bool bdSecurityKeyMap::contains(const bdSecurityID& ID)
{
    char Text[36];
    ID.toString(Text);
    if (m_map.containsKey(ID))
    {
        bdLogInfo(Area, "Found bdSecurityID: %s", Text);
        return true;
    }
    bdLogInfo(Area, "bdSecurityID: %s not present.", Text);
    return false;
}

void bdSecurityKeyMap::registerListener(bdSecurityKeyMapListener* Listener)
{
    if (m_listener)
        bdLogMessage(bdLogType::Error, "bd/err", "assert", "Only one listener is allowed at once.");
    m_listener = Listener;
}

void bdSecurityKeyMap::unregisterListener(bdSecurityKeyMapListener* Listener)
{
    // A listener that was already replaced can still unregister without detaching its successor.
    if (m_listener == Listener)
        m_listener = nullptr;
}

void bdSecurityKeyMap::clear()
{
    if (m_listener)
    {
        // Collect first: the listener may look into the map.
        bdFastArray<bdSecurityID> IDs;
        m_map.forEach([&](const bdSecurityID& ID, const bdSecurityKey&) { IDs.pushBack(ID); });
        // The entries are still in the map during these calls, so a listener that asks contains()
        // for the ID finds it.
        for (const bdSecurityID& ID : IDs)
            m_listener->onSecurityIDRemoved(ID);
    }
    m_map.clear();
}
