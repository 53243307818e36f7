#include "online_service/bdSocket/bdDTLSAssociation.h"

bool bdIsAssociationPacket(const uint8_t* Datagram, uint32_t Size, bool& IsData)
{
    IsData = false;
    if (!Datagram || Size < 6 || Datagram[1] != BD_DTLS_VERSION)
        return false;
    switch (Datagram[0])
    {
    case 1: return Size == 8;
    case 2: return Size == 30;
    case 3: return Size == 169;
    case 4: return Size == 106;
    case 5: return Size == 6 || Size == 7;
    case 6:
    {
        if (Size < 16)
            return false;
        const uint32_t Protected = uint32_t(Datagram[14]) | uint32_t(Datagram[15]) << 8;
        const uint32_t Padded = (Protected + 7) / 8 * 8;
        IsData = 16 + Padded <= Size;
        return IsData;
    }
    default: return false;
    }
}
