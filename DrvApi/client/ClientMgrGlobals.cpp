// This process's client block, apart from the code that builds it, so that
// any module can name it without pulling in the start-up.
#include "ClientMgr.h"

tClientShare* g_pClientShare = nullptr;
