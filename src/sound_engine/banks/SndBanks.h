#pragma once
// Banks and bank sets of the bank load mode: banks are loaded and unloaded
// by name through a queue of requests pumped step by step (the bank file
// loader and unloader do the work); bank sets from the project group banks
// and count how many loaded sets hold each. The lookups of the mode find
// events and resources in the loaded banks. Every entry point runs under
// the sound lock.

#include "sound_engine/banks/SndBankFile.h"
#include "sound_engine/project/SndProject.h"

#include <cstdint>

// The bank's load status (GetBankLoadStatus answers 0 invalid, 1 failed,
// 2 in progress, 3 loaded).
enum ESndBankStatus : int32_t
{
    SndBankLoadRequested = 1,
    SndBankLoading = 2,
    SndBankLoaded = 3,
    SndBankLoadFailed = 4,
    SndBankUnloadRequested = 5,
    SndBankUnloading = 6,
    SndBankLoadWhileUnloading = 7,
    SndBankUnloaded = 8,
};

enum ESndBankSetStatus : int32_t
{
    SndSetLoading = 1,
    SndSetLoaded = 2,
    SndSetUnloading = 4,
    SndSetNotLoaded = 5,
};

struct SndBankSet;

bool BankSystemInit();
bool BankSystemIsInitialised();
void SetBankSets(const SndStoredBankSet* Sets, uint32_t Count);
void FreeBankSets();
SndBank* FindOrCreateBank(const char* Name, bool Create);
SndBank* RequestBankLoad(const char* Name, uint32_t KeepCopies);
SndBank* RequestBankUnload(const char* Name);
int32_t GetBankLoadStatus(const SndBank* Bank);
int32_t GetBankUnloadStatus(const SndBank* Bank);
void PumpBankRequests();
int32_t LoadBankSet(const char* Name);
int32_t UnloadBankSet(const char* Name);
SndBankSet* FindBankSet(const char* Name);
int32_t GetBankSetStatus(const SndBankSet* Set);
void PumpBankSets();
int32_t ReloadBanks();
int32_t UnloadAllBanks();
// Loaded bank sets, and the number of sets of the project (tests, reports).
uint32_t SndLoadedBankSetCount();
uint32_t SndBankSetCount();
SndBankLoader* SndGetBankLoader();

// The bank mode's lookups.
void* SndBankGetBinRes(uint32_t Index);
void* SndBankGetBinEvent(uint32_t Index);
SNDObjectHandle SndBankGetEventHandle(uint32_t EditorId);
_tdstBlockResourceMem* SndBankGetResFromEdId(uint32_t EditorId);
const _SND_tdstBlockEvent* SndBankEventFromHandle(SNDObjectHandle Handle);

// Registers the bank module as the project's BANK mode and its bank set owner.
void SndRegisterBankModule();
