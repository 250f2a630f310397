// The feed reader's tag remover, for titles, descriptions, names and dates.
#pragma once

#include <atlstr.h>

// Removes tags from the last "<" backwards: each round deletes the last "<" up to the first ">"
// after it. A "<" with no ">" after it ends the work, so tags before it stay; entities stay as
// they are.
CString RemoveHtmlTags(const CString& strText);
