// Sets the reading state of every item in a store, leaving labels and everything else alone.
#pragma once

#include <windows.h>

// State 2 new, 1 unread, anything else read. 0 when rewritten, and also when the file cannot be
// loaded (it stays untouched); -1 for a store without "itemroot" or a file that cannot be written;
// CSaveItemWriter::TooLarge, the file untouched, when the rewritten store would pass the size its
// loader reads.
int RewriteItemFileStatesCore(LPCWSTR pszPath, int nState);
// The same with COM initialised around it for the calling thread.
int RewriteItemFileStates(LPCWSTR pszPath, int nState);
