/*
 * Hands diagnostic messages through a fixed ring of slots from one producer thread to one consumer
 * thread, with no allocation after creation. The producer claims the slot at head, fills it, and
 * then publishes by advancing head. The consumer drains from tail up to the head it read, formats
 * value messages into the shared text buffer, and advances tail after each sink call. Head and
 * tail are free-running counters, and a slot index is the counter modulo slotCount.
 */
#include "engine/core/DiagnosticQueue.h"

#include <atomic>
#include <new>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
enum MessageKind : int32_t
{
    kLine = 0,
    kValues = 1,
};

struct Message
{
    int32_t kind;
    int32_t count;     // kValues: values held
    const char* line;  // kLine
    float* values;     // kValues: this slot's maxValues floats
};

// Longest "%f," of a float is under 52 characters.
constexpr size_t kCharsPerValue = 52;
constexpr char kAsterisks[] = "*******************\n";
} // namespace

struct DiagnosticQueue
{
    int32_t slotCount;
    int32_t maxValues;
    Message* slots;
    float* valueStore;          // slotCount x maxValues
    char* text;                 // the consumer's formatting buffer
    size_t textCapacity;
    std::atomic<uint32_t> head; // next slot the producer writes (producer-owned)
    std::atomic<uint32_t> tail; // next slot the consumer reads (consumer-owned)
    std::atomic<int32_t> dropped;
};

DiagnosticQueue* diagnosticQueueCreate(int32_t slotCount, int32_t maxValues)
{
    if (slotCount < 1 || maxValues < 1)
        return nullptr;
    DiagnosticQueue* q = (DiagnosticQueue*)std::calloc(1, sizeof(DiagnosticQueue));
    if (q == nullptr)
        return nullptr;
    // calloc only zeroes the memory, so placement new is what starts the atomics' lifetimes.
    new (&q->head) std::atomic<uint32_t>(0);
    new (&q->tail) std::atomic<uint32_t>(0);
    new (&q->dropped) std::atomic<int32_t>(0);
    q->slotCount = slotCount;
    q->maxValues = maxValues;
    q->slots = (Message*)std::calloc((size_t)slotCount, sizeof(Message));
    q->valueStore = (float*)std::calloc((size_t)slotCount * (size_t)maxValues, sizeof(float));
    // Room for the asterisk line, up to 52 characters per value, one newline per twenty values,
    // and slack. For maxValues = 40 this adds 80 + 2 + 2 to the asterisks and values.
    q->textCapacity = sizeof kAsterisks + (size_t)maxValues * kCharsPerValue + (size_t)maxValues / 20 + 2;
    q->text = (char*)std::malloc(q->textCapacity);
    if (q->slots == nullptr || q->valueStore == nullptr || q->text == nullptr)
    {
        diagnosticQueueDestroy(q);
        return nullptr;
    }
    // Each slot owns a fixed slice of valueStore, so a push only copies.
    for (int32_t i = 0; i < slotCount; ++i)
        q->slots[i].values = q->valueStore + (size_t)i * (size_t)maxValues;
    return q;
}

void diagnosticQueueDestroy(DiagnosticQueue* q)
{
    if (q == nullptr)
        return;
    std::free(q->text);
    std::free(q->valueStore);
    std::free(q->slots);
    std::free(q);
}

namespace
{
// The slot the producer may fill next, or null (and counted) when full.
Message* claim(DiagnosticQueue* q)
{
    const uint32_t head = q->head.load(std::memory_order_relaxed);
    // This acquire pairs with the consumer's release of tail, so the slot is reused only after the
    // consumer has finished reading it.
    const uint32_t tail = q->tail.load(std::memory_order_acquire);
    // Unsigned subtraction gives the number of waiting messages even after the counters wrap.
    if (head - tail >= (uint32_t)q->slotCount)
    {
        q->dropped.fetch_add(1, std::memory_order_relaxed);
        return nullptr;
    }
    return &q->slots[head % (uint32_t)q->slotCount];
}

void publish(DiagnosticQueue* q)
{
    // Only the producer writes head. The release store makes the slot's contents visible before
    // the consumer's acquire load of head sees the new count.
    q->head.store(q->head.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

size_t formatValues(DiagnosticQueue* q, const Message& m)
{
    size_t used = 0;
    auto append = [&](const char* text, size_t len) {
        // A piece that does not fit is dropped whole. The text carries no terminator, and its
        // length is returned instead.
        if (used + len < q->textCapacity)
        {
            std::memcpy(q->text + used, text, len);
            used += len;
        }
    };
    append(kAsterisks, sizeof kAsterisks - 1);
    char item[64];
    for (int32_t i = 0; i < m.count; ++i)
    {
        const int len = std::snprintf(item, sizeof item, "%f,", (double)m.values[i]);
        if (len > 0)
            append(item, (size_t)len < sizeof item ? (size_t)len : sizeof item - 1);
        // A newline follows every twentieth value and the last value. With a count of 0, only the
        // asterisk line is written.
        if (i % 20 == 19 || i == m.count - 1)
            append("\n", 1);
    }
    return used;
}
} // namespace

int32_t diagnosticQueuePushLine(DiagnosticQueue* q, const char* line)
{
    if (q == nullptr || line == nullptr)
        return -1;
    Message* m = claim(q);
    if (m == nullptr)
        return -1;
    m->kind = kLine;
    m->line = line;
    m->count = 0;
    publish(q);
    return 0;
}

int32_t diagnosticQueuePushValues(DiagnosticQueue* q, const float* values, int32_t count)
{
    if (q == nullptr || values == nullptr || count < 0)
        return -1;
    Message* m = claim(q);
    if (m == nullptr)
        return -1;
    const int32_t kept = count < q->maxValues ? count : q->maxValues;
    std::memcpy(m->values, values, sizeof(float) * (size_t)kept);
    m->kind = kValues;
    m->count = kept;
    m->line = nullptr;
    publish(q);
    return 0;
}

int32_t diagnosticQueueDrain(DiagnosticQueue* q, DiagnosticSink sink, void* context)
{
    if (q == nullptr || sink == nullptr)
        return 0;
    int32_t passed = 0;
    uint32_t tail = q->tail.load(std::memory_order_relaxed);
    // Head is read once, so messages pushed during this drain wait for the next drain.
    const uint32_t head = q->head.load(std::memory_order_acquire);
    for (; tail != head; ++tail)
    {
        const Message& m = q->slots[tail % (uint32_t)q->slotCount];
        if (m.kind == kLine)
            sink(context, m.line, std::strlen(m.line));
        else
            sink(context, q->text, formatValues(q, m));
        ++passed;
        // The slot is free again only once its message has been passed on.
        q->tail.store(tail + 1, std::memory_order_release);
    }
    return passed;
}

int32_t diagnosticQueueDropped(const DiagnosticQueue* q)
{
    return q != nullptr ? q->dropped.load(std::memory_order_relaxed) : 0;
}
