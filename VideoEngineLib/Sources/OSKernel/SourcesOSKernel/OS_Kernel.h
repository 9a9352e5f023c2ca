#pragma once
// The engine kernel in one include: objects, counting memory, locks, threads, host time, logs.
//
// Failure codes: inside the engine an integer code is raised as OS_EngineError{code}
// (OS_Types.h) and caught at the C interface and in every thread body.
#include "OS_Types.h"
#include "OS_Memory.h"
#include "OS_Debug.h"
#include "cBasicClass.h"
#include "cOS_Mutex.h"
#include "cOS_Thread.h"
#include "cSharedBuffer.h"
#include "OS_HostTimeBase.h"
