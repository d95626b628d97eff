// The seed of a test that draws random choices: printed, so that a failing
// run can be repeated with the same choices.
#include "SysHarness.h"

#include <cstdio>
#include <cstdlib>

namespace sys {

uint32_t TestSeed()
{
    uint32_t ulSeed = 0;
    char szSeed[32] = {};
    if (GetEnvironmentVariableA(kSeedVariable, szSeed, sizeof szSeed) > 0)
        ulSeed = static_cast<uint32_t>(strtoul(szSeed, nullptr, 0));
    else
        ulSeed = static_cast<uint32_t>(GetTickCount64() ^ (GetCurrentProcessId() << 16));
    printf("seed %u (set %s=%u to repeat it)\n", ulSeed, kSeedVariable, ulSeed);
    fflush(stdout);
    return ulSeed;
}

} // namespace sys
