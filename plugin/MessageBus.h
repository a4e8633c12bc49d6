// The processor's mailbox: (name, JSON payload) messages posted from any
// thread and delivered on the message thread to the registered listeners.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

struct BusMessage
{
    std::string name;
    nlohmann::json payload;
};

class MessageBus
{
public:
    using Listener = std::function<void(const BusMessage&)>;
    using ListenerId = int;

    MessageBus();
    ~MessageBus();

    MessageBus(const MessageBus&) = delete;
    MessageBus& operator=(const MessageBus&) = delete;

    // Message thread only, like delivery.
    ListenerId addListener(Listener listener);
    void removeListener(ListenerId id);

    // Any thread: queues the message and schedules one asynchronous delivery
    // on the message thread.
    void post(std::string name, nlohmann::json payload);

    // A callable that posts to this bus, for senders that must not know the
    // bus (the online services); the bus must outlive it.
    std::function<void(std::string, nlohmann::json)> poster();

    // Message thread: hands every queued message, oldest first, to every
    // listener in registration order.
    void deliver();

    // Drops all listeners and pending messages (the processor's teardown).
    void clear();

    size_t pendingCount();
    // Registered listeners (a closed window must leave none behind).
    size_t listenerCount();

private:
    // Shared with the scheduled deliveries so that one arriving after the
    // bus is gone finds an empty core instead of a dangling bus.
    struct Core
    {
        std::recursive_mutex lock; // recursive: a listener may post
        std::vector<std::pair<ListenerId, Listener>> listeners;
        std::deque<BusMessage> queue;
        ListenerId nextId = 1;
        bool closed = false;
    };
    static void deliverCore(Core& core);

    std::shared_ptr<Core> core_;
};

// Base of every bus listener (the editor). Registers on construction and
// unregisters on destruction, so a destroyed node is never called.
class BusNode
{
public:
    explicit BusNode(MessageBus& bus);
    virtual ~BusNode();

    BusNode(const BusNode&) = delete;
    BusNode& operator=(const BusNode&) = delete;

protected:
    virtual void handleBusMessage(const BusMessage& message) = 0;

private:
    MessageBus& bus_;
    MessageBus::ListenerId id_;
};
