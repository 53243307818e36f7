#pragma once
// A network thread of the tests: its socket bound to an ephemeral port of
// 127.0.0.1, the kit's network object of its own started on that socket;
// the test runs its passes (or starts the thread).

#include "core/WorkerThread.h"
#include "net/NetworkThread.h"
#include "online_service/bdNet/bdNetImpl.h"

#include <arpa/inet.h>

struct FThreadOnSocket
{
    bdNetImpl Kit;
    TWorkerThread<NetworkThread> Thread{&Kit};
    FThreadOnSocket()
    {
        Thread.InitSockets(nullptr, htonl(INADDR_LOOPBACK));
        Thread.EnsureLanSocket(0);
        bdNetStartParams Params;
        Params.m_socket = &Thread.GetSocket();
        Params.m_port = Thread.GetLocalPort();
        Params.m_localAddresses.pushBack(bdInetAddr(0x7F000001u));
        Kit.start(Params);
        Thread.TransferPass(); // registers with the router
    }
    ~FThreadOnSocket()
    {
        Thread.StopAndWait(true);
        Kit.stop();
    }
};
