#pragma once

// The engine version text written on the engine's status lines.
extern const char* const kOSMovieEngineVersion;
