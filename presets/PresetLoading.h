// Reading preset documents (text or file) into a settings record. The engine
// takes the result with engineCommitSettings; reading touches no engine, so
// it may run on any thread but the audio thread while audio runs.
//
//   EngineSettings scratch = *engineGetSettingsConst(engine);
//   if (presetReadText(text, len, &scratch) == 0)
//       engineCommitSettings(engine, &scratch);
#pragma once

#include <cstddef>

#include "engine/EngineSettings.h"

// Reads JSON text of len bytes into settings, which holds the values the
// read starts from (a copy of the live settings). Returns 0, or -2 when the
// text does not parse or the document is refused; settings is then left as
// it was.
int presetReadText(const char* text, size_t len, EngineSettings* settings);

// Reads a preset file into settings like presetReadText. Returns 0, or -1
// with one line on standard output: "stat check failed\n" (no such file),
// "buf error\n" (no memory for it), "open failed \n" (cannot be opened) or
// "json parse error\n" (does not parse or is refused).
int presetReadFile(const char* path, EngineSettings* settings);

// Why the last read on the calling thread failed ("" after a success), for
// the log.
const char* presetLastError();
