#pragma once
// The error a clip's video decompression raises when the clip cannot be decoded at all: the
// engine code (the decode layer's status) and the decode layer's own explanation.
#include "OS_Types.h"

struct cVideoDecompressionError : OS_EngineError {
    char text[200] = {};
};
