// Diagnostics of the engine, handed from the audio thread to a thread that
// may write them. The audio thread only copies a message into a slot (no
// formatting, no allocation, no I/O); the draining thread formats each
// message into its text and passes it to a sink (standard output, the log).
//
// Single producer, single consumer: pushes come from one thread at a time
// (the audio thread, or a thread changing settings while no block runs),
// drains from one other thread at a time. A push that finds every slot full
// is dropped and counted.
#pragma once

#include <cstddef>
#include <cstdint>

struct DiagnosticQueue;

// Receives one drained message: length bytes of text, ending in a newline.
typedef void (*DiagnosticSink)(void* context, const char* text, size_t length);

// slotCount messages of at most maxValues values each. Null when slotCount
// or maxValues is below 1 or an allocation fails.
DiagnosticQueue* diagnosticQueueCreate(int32_t slotCount, int32_t maxValues);
void diagnosticQueueDestroy(DiagnosticQueue* queue);

// A fixed line (text must outlive the queue: a literal). 0, or -1 when full.
int32_t diagnosticQueuePushLine(DiagnosticQueue* queue, const char* line);
// The invalid-spectrum report: a line of asterisks, then the values, each as
// "%f,", twenty to a line. Values beyond maxValues are left out. 0, or -1
// when full.
int32_t diagnosticQueuePushValues(DiagnosticQueue* queue, const float* values, int32_t count);

// Formats every waiting message in order and passes it to sink; returns how
// many were passed.
int32_t diagnosticQueueDrain(DiagnosticQueue* queue, DiagnosticSink sink, void* context);
// Messages dropped because the queue was full, since creation.
int32_t diagnosticQueueDropped(const DiagnosticQueue* queue);
