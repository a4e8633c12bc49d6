/*
 * Implements a mailbox of named JSON messages that any thread may post and that the message thread
 * delivers to registered listeners. The bus owns a shared Core holding the recursive mutex, the
 * listener list, the message queue and a closed flag. Each post queues the message under the lock
 * and schedules an asynchronous delivery that holds only a weak reference, so a delivery arriving
 * after the bus is destroyed finds no core and does nothing. Delivery drains the whole queue
 * oldest first, so the later scheduled calls find it empty. BusNode registers in its constructor
 * and removes itself in its destructor.
 */
#include "plugin/MessageBus.h"

#include <algorithm>

#include <juce_events/juce_events.h>

MessageBus::MessageBus() : core_(std::make_shared<Core>())
{
}

MessageBus::~MessageBus()
{
    // Marked closed under the lock, so a post racing with destruction queues nothing and schedules
    // nothing.
    std::lock_guard<std::recursive_mutex> guard(core_->lock);
    core_->closed = true;
    core_->listeners.clear();
    core_->queue.clear();
}

MessageBus::ListenerId MessageBus::addListener(Listener listener)
{
    // Ids start at 1 and only grow, so each registration gets its own id even for an identical
    // callable.
    const ListenerId id = core_->nextId++;
    core_->listeners.emplace_back(id, std::move(listener));
    return id;
}

void MessageBus::removeListener(ListenerId id)
{
    auto& listeners = core_->listeners;
    listeners.erase(std::remove_if(listeners.begin(), listeners.end(),
                                   [id](const auto& entry) { return entry.first == id; }),
                    listeners.end());
}

void MessageBus::post(std::string name, nlohmann::json payload)
{
    std::lock_guard<std::recursive_mutex> guard(core_->lock);
    if (core_->closed)
        return;
    core_->queue.push_back(BusMessage { std::move(name), std::move(payload) });
    // A weak reference keeps the scheduled call from extending the Core's life past the bus.
    std::weak_ptr<Core> weak = core_;
    juce::MessageManager::callAsync([weak] {
        if (auto core = weak.lock())
            deliverCore(*core);
    });
}

std::function<void(std::string, nlohmann::json)> MessageBus::poster()
{
    // Captures the bus by pointer, so the returned callable must not be called after the bus is
    // destroyed.
    return [this](std::string name, nlohmann::json payload) { post(std::move(name), std::move(payload)); };
}

void MessageBus::deliver()
{
    deliverCore(*core_);
}

void MessageBus::deliverCore(Core& core)
{
    std::lock_guard<std::recursive_mutex> guard(core.lock);
    while (!core.queue.empty())
    {
        // Copied rather than referenced, since a listener may clear the queue while the message is
        // still being handed out.
        const BusMessage message = core.queue.front();
        // A listener may remove itself (or another) while being called: walk
        // a snapshot and skip entries that are gone.
        const auto snapshot = core.listeners;
        for (const auto& entry : snapshot)
        {
            const bool stillThere = std::any_of(core.listeners.begin(), core.listeners.end(),
                                                [&](const auto& e) { return e.first == entry.first; });
            if (stillThere)
                entry.second(message);
        }
        // A listener calling clear may already have emptied the queue, and popping an empty deque
        // is not allowed.
        if (!core.queue.empty())
            core.queue.pop_front();
    }
}

void MessageBus::clear()
{
    std::lock_guard<std::recursive_mutex> guard(core_->lock);
    core_->listeners.clear();
    core_->queue.clear();
}

size_t MessageBus::pendingCount()
{
    std::lock_guard<std::recursive_mutex> guard(core_->lock);
    return core_->queue.size();
}

size_t MessageBus::listenerCount()
{
    std::lock_guard<std::recursive_mutex> guard(core_->lock);
    return core_->listeners.size();
}

BusNode::BusNode(MessageBus& bus)
    : bus_(bus), id_(bus.addListener([this](const BusMessage& message) { handleBusMessage(message); }))
{
}

BusNode::~BusNode()
{
    bus_.removeListener(id_);
}
