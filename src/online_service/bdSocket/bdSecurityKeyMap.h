#pragma once
// The security key map: per session this machine takes part in, the
// session's 8-byte security ID and its 16-byte shared key. The online layer
// puts pairs in, the secure peer association looks keys up, and the socket
// router listens for IDs that leave the map.
//
// Keys never reach the log: lines name the security IDs only.

#include "online_service/bdCore/bdContainers.h"

#include <cstdint>

class bdSecurityID
{
public:
    static constexpr uint32_t Size = 8;
    // Eight bytes of 0x01.
    bdSecurityID();
    explicit bdSecurityID(const uint8_t Bytes[Size]);
    const uint8_t* getBytes() const { return m_ab; }
    bool operator==(const bdSecurityID& Other) const;
    bool operator!=(const bdSecurityID& Other) const { return !(*this == Other); }
    // Lowercase hex, a space before every fourth byte after the first (17 characters).
    void toString(char Buffer[36]) const;

private:
    uint8_t m_ab[Size];
};

class bdSecurityKey
{
public:
    static constexpr uint32_t Size = 16;
    // Sixteen equal fill bytes.
    bdSecurityKey();
    explicit bdSecurityKey(const uint8_t Bytes[Size]);
    const uint8_t* getBytes() const { return m_ab; }
    bool operator==(const bdSecurityKey& Other) const;
    // Whether the key still holds the default fill: a key every copy of the
    // program knows, so the map never stores it and no association uses it.
    bool isDefaultFill() const;

private:
    uint8_t m_ab[Size];
};

// h = h * 31 + b over the eight bytes, modulo 2^32.
struct bdHashingClass
{
    static uint32_t getHash(const bdSecurityID& ID);
};

class bdSecurityKeyMapListener
{
public:
    virtual void onSecurityIDRemoved(const bdSecurityID& ID) = 0;
    virtual ~bdSecurityKeyMapListener() = default;
};

class bdSecurityKeyMap
{
public:
    bdSecurityKeyMap();
    // Empties the map without telling the listener.
    ~bdSecurityKeyMap();

    // Enters the pair unless the ID is present (false then, stored key kept)
    // or the key is the default fill (refused, reported).
    bool put(const bdSecurityID& ID, const bdSecurityKey& Key);
    bool get(const bdSecurityID& ID, bdSecurityKey& Key);
    bool contains(const bdSecurityID& ID);
    // One listener at a time; a second one replaces the first (reported).
    void registerListener(bdSecurityKeyMapListener* Listener);
    void unregisterListener(bdSecurityKeyMapListener* Listener);
    // Tells the listener of every ID, then empties the map.
    void clear();
    uint32_t getSize() const { return m_map.getSize(); }

private:
    bdSecurityKeyMapListener* m_listener = nullptr;
    bdHashMap<bdSecurityID, bdSecurityKey, bdHashingClass> m_map{4, 0.75f};
};
