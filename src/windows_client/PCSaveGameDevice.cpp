/*
 * Works off a short first-in, first-out queue of profile requests, at most one for each Tick.
 * QueueRequest appends an entry and marks its kind busy; Tick does the work for entry 0, records 1
 * in Results for work it carried out and calls FinishRequest, which closes the gap and brings the
 * next entry forward. Loading, saving and deleting turn a profile name into a config file name,
 * and the name has to pass IsSafeProfileName first.
 */
#include "windows_client/PCSaveGameDevice.h"

#include "core/FileService.h"
#include "core/LogOutput.h"
#include "core/Serializer.h"
#include "core/SettingsStore.h"
#include "object/config/SystemObject.h"
#include "object/objects/Class.h"
#include "object/objects/Property.h"

MG_IMPLEMENT_CLASS(UPCSaveGameDevice)

namespace
{
constexpr int32_t ProfileNameChars = 256;
} // namespace

void UPCSaveGameDevice::SerializeContents(FSerializer& Ar)
{
    USaveGameDevice::SerializeContents(Ar);
    Ar.TransferObjectRef(ProfileObject);
}

bool UPCSaveGameDevice::IsSafeProfileName(const char16_t* Name)
{
    if (!Name || !Name[0])
        return false;
    int32_t Length = 0;
    for (const char16_t* C = Name; *C; ++C, ++Length)
    {
        if (*C < 32 || *C == 127 || *C == u'/' || *C == u'\\' || *C == u':')
            return false;
        // Reading one character ahead stays inside the string, as C[1] is at worst the terminator.
        // The name a.b passes, a..b does not.
        if (C[0] == u'.' && C[1] == u'.')
            return false;
    }
    // The longest accepted name has 251 characters.
    return Length < ProfileNameChars - 4;
}

FString UPCSaveGameDevice::ProfileConfigName(const char16_t* Name)
{
    return FString(Name ? Name : u"") + u"_prf";
}

void UPCSaveGameDevice::Init(UEngine* InEngine)
{
    Owner = InEngine;
    QueueCount = 0;
    for (int32_t Kind = 0; Kind < SAVEREQ_KindCount; ++Kind)
    {
        Results[Kind] = 0;
        Idle[Kind] = 1;
    }
}

int32_t UPCSaveGameDevice::IsIdle() const
{
    return QueueCount == 0 || QueueKinds[0] == SAVEREQ_None ? 1 : 0;
}

bool UPCSaveGameDevice::QueueRequest(int32_t Kind, int32_t Parameter)
{
    if (Kind < 0 || Kind >= SAVEREQ_KindCount || QueueCount >= SaveGameQueueSize)
        return false;
    QueueKinds[QueueCount] = Kind;
    QueueParameters[QueueCount] = Parameter;
    // On an empty queue the new entry is current at once; otherwise FinishRequest sets
    // CurrentParameter when the entry reaches the front.
    if (QueueCount == 0)
        CurrentParameter = Parameter;
    ++QueueCount;
    Idle[Kind] = 0;
    Results[Kind] = 0;
    return true;
}

void UPCSaveGameDevice::FinishRequest(int32_t Kind)
{
    if (QueueCount > 0 && QueueKinds[0] == Kind)
    {
        Idle[Kind] = 1;
        for (int32_t I = 1; I < QueueCount; ++I)
        {
            QueueKinds[I - 1] = QueueKinds[I];
            QueueParameters[I - 1] = QueueParameters[I];
        }
        --QueueCount;
        if (QueueCount > 0)
        {
            Results[QueueKinds[0]] = 0;
            CurrentParameter = QueueParameters[0];
        }
    }
    RequestDone(CurrentParameter);
}

void UPCSaveGameDevice::RequestDone(int32_t)
{
}

void UPCSaveGameDevice::ListProfilesIn(const FString& Folder)
{
    if (!GFileService)
        return;
    TArray<FString> Names;
    GFileService->ListFiles(Names, *(Folder + u"*.ini"), 1, 0, 0);
    // Names are added without clearing the list, so Tick can call this for two folders in a row.
    // Rook_prf.ini has its suffix at 4 and gives Rook, while a bare _prf.ini has it at 0 and is
    // skipped.
    for (const FString& Name : Names)
    {
        const int32_t At = Name.FindText(u"_prf.ini");
        if (At > 0)
            ProfileList.AddItem(Name.Prefix(At));
    }
}

void UPCSaveGameDevice::Tick(float)
{
    if (QueueCount == 0)
        return;
    const int32_t Kind = QueueKinds[0];
    if (Kind < 0 || Kind >= SAVEREQ_KindCount || Idle[Kind])
        return;
    switch (Kind)
    {
    case SAVEREQ_LoadProfile:
    case SAVEREQ_SaveProfile:
        // A refused name leaves the switch before the result is set, so the request ends with
        // result 0 and the next one can move up.
        if (!IsSafeProfileName(*ProfileName))
        {
            FLogOutput::WriteFormatted(GLogOutput, u"Profile name \"%s\" refused: not a plain file name",
                                       ProfileName.CharsOrEmpty());
            break;
        }
        if (Kind == SAVEREQ_LoadProfile)
        {
            ProfilePath = (GSystem ? GSystem->SavePath : FString()) + u"\\" + ProfileFileName + u".pro";
            if (ProfileObject)
                ProfileObject->ReadConfig(nullptr, 0, *ProfileConfigName(*ProfileName));
        }
        else if (ProfileObject)
            ProfileObject->SaveConfigProperties(ProfilePropertyMask, *ProfileConfigName(*ProfileName));
        Results[Kind] = 1;
        break;
    case SAVEREQ_ListProfiles:
        ProfileList.Empty();
        ListProfilesIn(FString(u"..\\System\\"));
        if (!AlternateBaseFolder.IsEmpty())
            ListProfilesIn(AlternateBaseFolder + u"System\\");
        Results[Kind] = 1;
        break;
    default:
        // Kinds without work on a PC finish at once: left queued, they
        // would hold every later request back.
        break;
    }
    FinishRequest(QueueCount > 0 ? QueueKinds[0] : 0);
}

bool UPCSaveGameDevice::DeleteProfile(const char16_t* Name)
{
    if (!IsSafeProfileName(Name))
    {
        FLogOutput::WriteFormatted(GLogOutput, u"Profile name \"%s\" refused: not a plain file name",
                                   Name ? Name : u"");
        return false;
    }
    const FString ConfigName = ProfileConfigName(Name);
    // The settings store forgets its copy, so nothing writes the file again.
    if (GSettingsStore)
        GSettingsStore->ForgetFile(*ConfigName);
    const FString FileName = ConfigName + u".ini";
    // A negative size means there is no such file; an empty file has size 0 and is still removed.
    // By now the store has been told to forget its copy, even when this returns false.
    if (!GFileService || GFileService->QueryFileSize(*FileName) < 0)
        return false;
    return GFileService->RemoveFile(*FileName, 1, 0) != 0;
}
