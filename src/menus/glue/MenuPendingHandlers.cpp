// The dispatch points of the glue pages not built yet (see the header). Each
// body is empty on purpose: the action or event changes no state until its
// page is built.

#include "menus/glue/MenuPendingHandlers.h"

