// The process-wide pointers of the library. They live apart from the code
// that sets them, so that any module can name them without pulling in the
// start-up.
#include "DrvApi.h"

tGbl* g_pGbl = nullptr;
HANDLE g_hHeap = INVALID_HANDLE_VALUE;
tMainShare* g_pMainShare = nullptr;
