// libFuzzer's set-up before the first input, the same for every fuzz target.
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    qsp::fuzz::initialise();
    return 0;
}
