// The menu actions of the glue built so far: the variable operations and
// the option and profile pages. The other action codes (online flow steps,
// teams, progression, boards, movies, video and key binding pages) belong
// to glue not built yet and do nothing.

#include "menus/glue/MenuProfilePages.h"
#include "menus/manager/MenuManagerBase.h"

void FMenuManagerBase::RunMenuAction(FMenuRequest* Request, int32_t Action)
{
    if (!Request)
        return;
    switch (Action)
    {
    case 5: ReadMenuVariable(Request); break;
    case 6: SetMenuVariable(Request); break;
    case 46: ToggleProfileOption(*this, *Request); break;
    case 48:
        ReadMenuVariable(Request);
        Request->Param1 = Request->Param1 ? 0 : 1;
        SetMenuVariable(Request);
        break;
    case 49:
        SelectedRow = Request->RowValue;
        RefreshPageGroup();
        break;
    case 52: ToggleAccountOption(*this, *Request); break;
    case 53: DeleteSelectedProfile(*this, *Request); break;
    case 54: UseSelectedProfile(*this); break;
    case 55: RunFormCommand(*this, *Request); break;
    case 57: PrepareProfileForm(*this, *Request); break;
    case 71: ToggleSoundOption(*this, *Request); break;
    default: break;
    }
}
