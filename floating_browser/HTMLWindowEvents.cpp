/*
 * Forwards the page's load event through PostCommand and ignores the event object.
 */
#include "HTMLWindowEvents.h"

_ATL_FUNC_INFO CHTMLWindowEvents::kOnLoadInfo = { CC_STDCALL, VT_EMPTY, 1, { VT_DISPATCH } };

void __stdcall CHTMLWindowEvents::OnLoad(IDispatch*)
{
    PostCommand();
}
