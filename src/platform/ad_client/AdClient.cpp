#include "platform/ad_client/AdClient.h"

CMassiveClientCore& CMassiveClientCore::Get()
{
    static CMassiveClientCore Client;
    return Client;
}

void CMassiveClientCore::MPSessionLeave()
{
    Calls.emplace_back("MPSessionLeave");
}
