// Commandlets: the native entry and its script forwarding.

#include "object/startup/Commandlet.h"

#include "object/objects/Class.h"
#include "object/objects/ObjectNames.h"
#include "object/script/SharedObjectRoutines.h"

#include <cstring>

MG_IMPLEMENT_CLASS(UCommandlet)

namespace
{
// The parameter block of "Main": the text, then the result.
struct FMainParams
{
    FString Params;
    int32_t ReturnValue = 0;
};
} // namespace

int32_t UCommandlet::Main(const char16_t* Params)
{
    FMainParams Block;
    Block.Params = Params ? Params : u"";
    CallScriptEvent(this, FName(NAME_Main), &Block, int32_t(sizeof(Block)));
    return Block.ReturnValue;
}

void UCommandlet::execMain(UObject* Object, void* Params, void* Result, uint32_t*)
{
    // The block holds the text parameter; the result goes to the result address.
    const FString* Text = static_cast<const FString*>(Params);
    UCommandlet* Commandlet = Cast<UCommandlet>(Object);
    const int32_t Value = Commandlet ? Commandlet->Main(Text ? Text->CharsOrEmpty() : u"") : 0;
    if (Result)
        std::memcpy(Result, &Value, sizeof(Value));
}
