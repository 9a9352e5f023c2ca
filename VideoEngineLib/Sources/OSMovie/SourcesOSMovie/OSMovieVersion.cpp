/*
 * Defines the version text; the included header's extern declaration gives this const pointer
 * external linkage.
 */
#include "OSMovieVersion.h"

const char* const kOSMovieEngineVersion = "3.0a23";
