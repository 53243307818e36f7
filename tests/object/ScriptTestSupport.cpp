#include "ScriptTestSupport.h"

MG_IMPLEMENT_CLASS(UScriptTestObject)

int32_t UScriptTestObject::InterceptFunctionCall(UFunction* Function, void*, void*)
{
    if (Intercepted.IsNone() || Function->GetFName() != Intercepted)
        return 0;
    ++Taken;
    return 1;
}
