// The GUI program's conversion queue and run state.
#include "runstate.h"

ConversionQueue conversionQueue;
RunState runState;
