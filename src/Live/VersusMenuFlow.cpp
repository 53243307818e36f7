#include "Live/VersusMenuFlow.h"

#include "Live/Live.h"

VersusMenuFlow* VersusMenuFlow::GInstance = nullptr;

VersusMenuFlow* VersusMenuFlow::Create()
{
    Destroy();
    GInstance = new VersusMenuFlow();
    return GInstance;
}

void VersusMenuFlow::Destroy()
{
    delete GInstance;
    GInstance = nullptr;
}

void VersusMenuFlow::Update()
{
}

int32_t VersusMenuFlow::ExecOnlineMenuCommand(const char16_t*)
{
    return 0;
}

LiveSession* VersusMenuFlow::GetCurrentSession() const
{
    Live* Layer = Live::Get();
    return Layer ? Layer->getSession() : nullptr;
}
