/*
 * Turns host names into IPv4 addresses on background threads and works out which address the
 * machine itself binds to. A request is shared by the caller and a detached thread; the thread
 * fills in the address or the error text and clears Pending last, which tells the caller that the
 * result can be read. Lookups take turns under one lock, which is let go between tries. The local
 * address is looked up on the calling thread, without that lock.
 */
#include "net/HostResolver.h"

#include "core/CommandParse.h"
#include "net/SocketErrors.h"
#include "platform/win32/Sync.h"
#include "platform/win32/TextConvert.h"
#include "platform/win32/Threads.h"
#include "platform/winsock/Winsock.h"

#include <cstdio>
#include <cstring>
#include <string>

std::atomic<uint32_t> GResolveRetryPauseMs{1000};

namespace
{
// Created by the first request and kept for the process's life.
plat::CriticalSection& ResolverLock()
{
    // Never deleted, because a detached resolver thread may still use the lock while the process
    // destroys its statics.
    static plat::CriticalSection* Lock = new plat::CriticalSection();
    return *Lock;
}

constexpr int ResolveTries = 3;

// "Can't find host <name> (<reason>)", cut to the request's 255 characters.
void SetError(HostResolveRequest& Request, const std::string& Reason)
{
    const std::string Text = std::string("Can't find host ") + Request.HostName + " (" + Reason + ")";
    const size_t Length = Text.size() < sizeof(Request.Error) - 1 ? Text.size() : sizeof(Request.Error) - 1;
    std::memcpy(Request.Error, Text.data(), Length);
    Request.Error[Length] = 0;
}

void ResolveHostThreadMain(void* Argument)
{
    // Takes over the reference that StartResolve put on the heap, so the request lives until the
    // thread ends even if the caller has let go of it.
    std::unique_ptr<std::shared_ptr<HostResolveRequest>> Holder(
        static_cast<std::shared_ptr<HostResolveRequest>*>(Argument));
    HostResolveRequest& Request = **Holder;
    Request.Address = 0;
    int LastError = 0;
    bool Found = false;
    for (int Try = 0; Try < ResolveTries && !Found; ++Try)
    {
        {
            // Held for one try only: the scope ends before the pause, so other requests can do
            // their lookups meanwhile.
            plat::ScopeLock Guard(ResolverLock());
            winsock::HostEntry Entry;
            LastError = winsock::gethostbyname(Request.HostName, Entry);
            if (LastError == 0 && Entry.AddressCount > 0)
            {
                Request.Address = Entry.Addresses[0];
                Found = true;
                break;
            }
            if (LastError == 0)
                LastError = winsock::WSANO_DATA;
            // These two answers are final. Other errors are tried again, with at most two pauses
            // for the three tries.
            if (LastError == winsock::WSAHOST_NOT_FOUND || LastError == winsock::WSANO_DATA)
                break;
        }
        if (Try + 1 < ResolveTries)
            plat::SleepMilliseconds(GResolveRetryPauseMs.load());
    }
    if (!Found)
        SetError(Request, plat::ToUtf8(SocketErrorName(LastError)));
    // Stored last, so a reader that sees 0 also sees the finished address and error text.
    Request.Pending = 0;
}
} // namespace

std::shared_ptr<HostResolveRequest> StartResolve(const char16_t* Name)
{
    ResolverLock();
    auto Request = std::make_shared<HostResolveRequest>();
    plat::CopyToUtf8(Request->HostName, sizeof(Request->HostName), Name ? Name : u"");
    Request->Error[0] = 0;
    Request->Pending = 1;
    auto* Holder = new std::shared_ptr<HostResolveRequest>(Request);
    plat::Thread Thread;
    plat::ThreadOptions Options;
    Options.Name = u"Host Resolver";
    Options.StackSize = 1024 * 1024;
    if (!Thread.Start(&ResolveHostThreadMain, Holder, Options))
    {
        // No thread took over the holder, so it is freed here and the request is finished as
        // failed.
        delete Holder;
        SetError(*Request, "no thread");
        Request->Pending = 0;
        return Request;
    }
    Thread.Detach();
    return Request;
}

ELocalAddressAnswer GetLocalHostAddress(uint32_t& Address, const char16_t* CommandLine)
{
    Address = 0;
    char HostName[256] = {};
    winsock::gethostname(HostName, sizeof(HostName));

    char16_t Value[257] = {};
    if (CommandLine && ReadParamString(u"MULTIHOME=", CommandLine, Value, 257))
    {
        int Dots = 0;
        for (const char16_t* C = Value; *C; ++C)
            Dots += *C == u'.';
        if (Dots != 3)
            return ELocalAddressAnswer::BindToAddress;
        uint8_t Bytes[4] = {};
        const char16_t* C = Value;
        for (int Part = 0; Part < 4; ++Part)
        {
            uint32_t Number = 0;
            while (*C >= u'0' && *C <= u'9')
                Number = Number * 10 + uint32_t(*C++ - u'0');
            Bytes[Part] = uint8_t(Number);
            while (*C && *C != u'.')
                ++C;
            if (*C == u'.')
                ++C;
        }
        std::memcpy(&Address, Bytes, 4);
        return ELocalAddressAnswer::BindToAddress;
    }

    winsock::HostEntry Entry;
    if (winsock::gethostbyname(HostName, Entry) != 0 || Entry.AddressCount == 0)
        return ELocalAddressAnswer::BindToAddress;
    Address = Entry.Addresses[0];
    if (CommandLine && HasCommandSwitch(u"PRIMARYNET", CommandLine))
        return ELocalAddressAnswer::BindToAddress;
    return ELocalAddressAnswer::BindToAny;
}
