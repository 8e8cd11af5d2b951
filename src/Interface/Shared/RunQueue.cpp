#include "Interface/Shared/RunQueue.h"

OperationQueue &applicationRunQueue()
{
    // Destroyed at exit, after the application has cancelled its runs and
    // waited for them; its destructor waits for whatever is still finishing.
    static OperationQueue queue;
    return queue;
}
