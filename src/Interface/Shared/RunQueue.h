#pragma once

#include "Platform/OperationQueue.h"

// The one queue on which every window puts the runs and cancels it starts. It
// belongs to the application, not to a window: closing a window neither waits
// for a run nor ends it, and the window simply stops following it. The queue
// has no width limit, so a Stop never waits behind other runs.
OperationQueue &applicationRunQueue();
