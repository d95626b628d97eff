// The main-process block of this process.
#include "MainProc.h"

tMainProcess* g_pMain = nullptr;
