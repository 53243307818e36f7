// Addresses of the online kit: the 6-byte address, the common address and
// its hash, the key map (whose keys never reach the log), the address map
// and the text forms, and the crypto utilities.

#include "online_service/bdCore/bdCrypto.h"
#include "online_service/bdCore/bdCryptoUtils.h"
#include "online_service/bdCore/bdLog.h"
#include "online_service/bdSocket/bdAddressMap.h"
#include "online_service/bdSocket/bdCommonAddr.h"
#include "online_service/bdSocket/bdSecurityKeyMap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
// Checks the network address types, the maps built on them and the crypto helpers, mostly by
// comparing bytes as hex or text exactly. Log output is part of what is tested: while an
// FLogCapture lives, the log sink appends each message to this shared list, and the tests search
// the joined text. Capture must therefore start before the calls whose messages matter.
std::vector<std::string> Lines;
// The sink is a plain function with no state of its own, which is why the lines live at file
// level.
void Capture(bdLogType, const char* Channel, const char* Area, const char* Text)
{
    Lines.push_back(std::string(Channel) + Area + ": " + Text);
}

// Installs the sink for its own lifetime. Use one at a time: a second would clear the lines of the
// first, and its destructor would remove the sink for both.
struct FLogCapture
{
    FLogCapture()
    {
        Lines.clear();
        bdSetLogSink(&Capture);
    }
    ~FLogCapture() { bdSetLogSink(nullptr); }
    static std::string All()
    {
        std::string Text;
        for (const std::string& Line : Lines)
            Text += Line + "\n";
        return Text;
    }
};

// The address is given as one number with the first octet highest: 0xC0A80102 is 192.168.1.2.
bdAddr Addr(uint32_t Ip, uint16_t Port)
{
    return bdAddr(bdInetAddr(Ip), Port);
}

std::string Hex(const uint8_t* Bytes, size_t Count)
{
    std::string Text;
    // Two digits and the terminator. The digits are lower case, so expected strings must be too.
    char Two[3];
    for (size_t I = 0; I < Count; ++I)
    {
        std::snprintf(Two, sizeof(Two), "%02x", Bytes[I]);
        Text += Two;
    }
    return Text;
}
} // namespace

TEST(KitAddresses, AddressesAndCommonAddressesHaveTheirWireForms)
{
    uint8_t Bytes[6];
    uint32_t End = 0;
    ASSERT_TRUE(Addr(0xC0A80102, 3074).serialize(Bytes, 6, 0, End));
    // The address goes out highest byte first but the port lowest byte first: 3074 is 0x0C02 and
    // becomes 02 0c.
    EXPECT_EQ(Hex(Bytes, 6), "c0a80102020c");
    bdAddr Back;
    ASSERT_TRUE(Back.deserialize(Bytes, 6, 0, End));
    EXPECT_EQ(Back, Addr(0xC0A80102, 3074));
    // Five bytes can't hold the six-byte form, so the call must refuse.
    EXPECT_FALSE(Back.serialize(Bytes, 5, 0, End));
    EXPECT_FALSE(bdAddr().isValid());

    bdArray<bdAddr> Locals;
    Locals.pushBack(Addr(0x0A000001, 1000));
    Locals.pushBack(Addr(0x0A000002, 1001));
    bdReference<bdCommonAddr> Mine(new bdCommonAddr(Locals, Addr(0x50000001, 2000), BD_NAT_MODERATE));
    EXPECT_TRUE(Mine->isLoopback());
    uint8_t Wire[BD_COMMON_ADDR_SERIALIZED_SIZE];
    Mine->serialize(Wire);
    // Local addresses take three slots of six bytes, the public address follows at offset 18 and
    // the NAT type at 24. An unused slot holds a fixed pattern.
    EXPECT_EQ(Hex(Wire + 12, 6), "00ff00ff0000"); // the third slot is empty
    EXPECT_EQ(Wire[24], 2);

    bdReference<bdCommonAddr> Read(new bdCommonAddr());
    // The first argument is the machine's own address; the one read equals it and so counts as
    // loopback.
    ASSERT_TRUE(Read->deserialize(Mine, Wire));
    // The empty third slot is recognised and dropped.
    EXPECT_EQ(Read->getLocalAddrs().getSize(), 2u);
    EXPECT_EQ(Read->getHash(), Mine->getHash());
    EXPECT_TRUE(Read->isLoopback());

    // Equality and the hash follow the primary address only.
    bdReference<bdCommonAddr> Remote(new bdCommonAddr(Addr(0x50000001, 2000)));
    EXPECT_TRUE(*Remote == *Mine);
    EXPECT_FALSE(Remote->isLoopback());
    // Without a public address the first local one is primary.
    uint8_t NoPublic[BD_COMMON_ADDR_SERIALIZED_SIZE];
    std::memcpy(NoPublic, Wire, sizeof(NoPublic));
    // Puts the empty pattern in the public slot. The pattern contains zero bytes, so it needs a
    // copy with an explicit length.
    std::memcpy(NoPublic + 18, "\x00\xff\x00\xff\x00\x00", 6);
    bdCommonAddr LocalOnly;
    ASSERT_TRUE(LocalOnly.deserialize(bdReference<bdCommonAddr>(), NoPublic));
    EXPECT_EQ(LocalOnly.getPrimaryAddr(), Addr(0x0A000001, 1000));
    EXPECT_EQ(LocalOnly.getHash(), bdCommonAddr(Addr(0x0A000001, 1000)).getHash());
}

TEST(KitAddresses, TheSecurityKeyMapKeepsTheFirstKeyAndNeverLogsKeys)
{
    FLogCapture Log;
    bdSecurityKeyMap Map;
    const uint8_t IdBytes[8] = {0, 0, 0, 0, 0, 0, 0, 1};
    const bdSecurityID ID(IdBytes);
    EXPECT_EQ(bdHashingClass::getHash(ID), 1u);
    uint8_t KeyBytes[16];
    for (int I = 0; I < 16; ++I)
        KeyBytes[I] = uint8_t(0xA0 + I);
    const bdSecurityKey Key(KeyBytes);
    uint8_t OtherBytes[16] = {};
    EXPECT_TRUE(Map.put(ID, Key));
    // A second key for the same id is refused, and the lookup below still returns the first.
    EXPECT_FALSE(Map.put(ID, bdSecurityKey(OtherBytes)));
    bdSecurityKey Found;
    EXPECT_TRUE(Map.get(ID, Found));
    EXPECT_TRUE(Found == Key);
    EXPECT_FALSE(Map.get(bdSecurityID(), Found));
    EXPECT_TRUE(Map.contains(ID));

    // Taken before the later put, so its messages are not part of these checks.
    const std::string Text = FLogCapture::All();
    EXPECT_NE(Text.find("Putting bdSecurityID: 00000000 00000001"), std::string::npos) << Text;
    EXPECT_EQ(Text.find("a0a1a2a3"), std::string::npos) << Text;
    EXPECT_EQ(Text.find("00000000 00000000"), std::string::npos) << Text;

    struct FListener final : bdSecurityKeyMapListener
    {
        std::vector<bdSecurityID> Removed;
        void onSecurityIDRemoved(const bdSecurityID& Gone) override { Removed.push_back(Gone); }
    } Listener;
    Map.registerListener(&Listener);
    Map.put(bdSecurityID(), Key);
    Map.clear();
    // Clearing the map reports each removed entry, here the two ids that were put.
    EXPECT_EQ(Listener.Removed.size(), 2u);
    EXPECT_FALSE(Map.contains(ID));
    // Listener is declared after Map and so is destroyed first; it has to be taken off while both
    // are alive.
    Map.unregisterListener(&Listener);
}

TEST(KitAddresses, TheAddressMapSharesHandlesByCommonAddress)
{
    FLogCapture Log;
    bdAddressMapImpl Map;
    bdReference<bdCommonAddr> Peer(new bdCommonAddr(Addr(0x50000009, 3074)));
    const uint8_t First[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const uint8_t Second[8] = {8, 7, 6, 5, 4, 3, 2, 1};
    bdReference<bdAddrHandle> A;
    bdReference<bdAddrHandle> B;
    ASSERT_TRUE(Map.registerAddr(Peer, bdSecurityID(First), A));
    EXPECT_EQ(A->m_status, BD_ADDR_NOT_RESOLVED);
    // Set by hand to show that registering the address again puts a failed handle back to
    // unresolved.
    A->m_status = BD_ADDR_ERROR;
    // A separate object with an equal address. It yields the existing handle, which keeps the id
    // of the first registration.
    bdReference<bdCommonAddr> Same(new bdCommonAddr(Addr(0x50000009, 3074)));
    ASSERT_TRUE(Map.registerAddr(Same, bdSecurityID(Second), B));
    EXPECT_EQ(A.get(), B.get());
    EXPECT_TRUE(B->m_id == bdSecurityID(First));
    EXPECT_EQ(B->m_status, BD_ADDR_NOT_RESOLVED);

    char Text[32];
    bdAddressMapImpl::getAddrString(A, Text, sizeof(Text));
    EXPECT_STREQ(Text, "not resolved");
    A->m_status = BD_ADDR_RESOLVED;
    A->m_realAddr = Addr(0x7F000001, 9000);
    bdAddressMapImpl::getAddrString(A, Text, sizeof(Text));
    EXPECT_STREQ(Text, "127.0.0.1:9000");
    Map.registerAddr(Peer, bdSecurityID(First), B);
    // A handle that is already resolved keeps its status when registered again.
    EXPECT_EQ(B->m_status, BD_ADDR_RESOLVED);
    bdReference<bdAddrHandle> ByAddress;
    EXPECT_TRUE(Map.getAddrHandle(Addr(0x7F000001, 9000), ByAddress));
    EXPECT_EQ(ByAddress.get(), A.get());

    Map.unregisterAddr(A);
    // The references held here keep the handle alive after removal, so its status is how their
    // holders learn of it.
    EXPECT_EQ(A->m_status, BD_ADDR_UNREGISTERED);
    EXPECT_TRUE(A->m_ca.isNull());
    bdReference<bdCommonAddr> Out;
    bdSecurityID ID;
    EXPECT_FALSE(Map.addrToCommonAddr(A, Out, ID));
    EXPECT_EQ(Map.getSize(), 0u);
}

TEST(KitAddresses, CommonAddressTextsStayInsideTheirBuffers)
{
    FLogCapture Log;
    bdArray<bdAddr> Locals;
    Locals.pushBack(Addr(0x0A000001, 1));
    Locals.pushBack(Addr(0x0A000002, 2));
    bdCommonAddr Local(Locals, bdAddr(), BD_NAT_STRICT);
    char Text[512];
    bdCommonAddrInfo::getBriefInfo(&Local, Text, sizeof(Text));
    // Without a public address the brief text lists the local ones instead.
    EXPECT_STREQ(Text, "Local Addr: 10.0.0.1:1, 10.0.0.2:2\n");
    bdCommonAddr Public(Addr(0x50000001, 5));
    bdCommonAddrInfo::getBriefInfo(&Public, Text, sizeof(Text));
    EXPECT_STREQ(Text, "Public Addr: 80.0.0.1:5\n");
    const uint32_t Written = bdCommonAddrInfo::getInfo(&Local, Text, sizeof(Text));
    // The count returned leaves out the terminator.
    EXPECT_EQ(Written, std::strlen(Text));
    EXPECT_NE(std::string(Text).find("NAT Type: BD_NAT_STRICT\n2 Local Addrs Found: \n"), std::string::npos);
    char Tiny[10];
    // A ten-byte buffer takes nine characters and the terminator; the rest is cut off.
    EXPECT_EQ(bdCommonAddrInfo::getInfo(&Local, Tiny, sizeof(Tiny)), 9u);
    EXPECT_EQ(std::strlen(Tiny), 9u);
    EXPECT_EQ(bdCommonAddrInfo::getInfo(nullptr, Text, sizeof(Text)), 0u);
}

TEST(KitCrypto, TigerTripleDesAndTheInitialVector)
{
    uint8_t Digest[24];
    ASSERT_TRUE(bdHashTiger192::hash("", 0, Digest));
    EXPECT_EQ(Hex(Digest, 24), "3293ac630c13f0245f92bbb1766e16167a4e58492dde73f3");

    uint8_t Key[24];
    // Runs from 1 to 254 without wrapping, so the three 8-byte parts of the key differ. With equal
    // parts, triple DES would reduce to single DES.
    for (int I = 0; I < 24; ++I)
        Key[I] = uint8_t(I * 11 + 1);
    uint8_t Vector[24];
    ASSERT_TRUE(bdCryptoUtils::calculateInitialVector(0x01020304, Vector));
    // The vector is the Tiger hash of the number's four bytes, lowest first: 0x01020304 gives 4,
    // 3, 2, 1.
    const uint8_t Seed[4] = {4, 3, 2, 1};
    uint8_t Expected[24];
    bdHashTiger192::hash(Seed, 4, Expected);
    EXPECT_EQ(Hex(Vector, 24), Hex(Expected, 24));

    // Sixteen characters, two DES blocks, plus a terminator that is not encrypted.
    const char Plain[17] = "sixteen bytes!!!";
    uint8_t Cipher[16];
    uint8_t Back[16];
    ASSERT_TRUE(bdCryptoUtils::encrypt(Key, Vector, reinterpret_cast<const uint8_t*>(Plain), Cipher, 16));
    EXPECT_NE(std::memcmp(Cipher, Plain, 16), 0);
    ASSERT_TRUE(bdCryptoUtils::decrypt(Key, Vector, Cipher, Back, 16));
    EXPECT_EQ(std::memcmp(Back, Plain, 16), 0);
    FLogCapture Log;
    // 15 is not a multiple of the 8-byte block, so the call must fail and log it.
    EXPECT_FALSE(bdCryptoUtils::decrypt(Key, Vector, Cipher, Back, 15));
    EXPECT_NE(FLogCapture::All().find("decryption failed"), std::string::npos);
}
