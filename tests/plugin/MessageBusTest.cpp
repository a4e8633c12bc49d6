// Message bus: delivery order, removal, and listeners that go away.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include "plugin/MessageBus.h"

namespace
{
// A bus node that appends "tag:name" for every message it is handed to a log shared with the test,
// so a single vector shows how deliveries interleave across nodes; the tests rely on construction
// alone to make a node receive.
class RecordingNode : public BusNode
{
public:
    RecordingNode(MessageBus& bus, std::vector<std::string>& log, std::string tag)
        : BusNode(bus), log_(log), tag_(std::move(tag))
    {
    }

protected:
    void handleBusMessage(const BusMessage& message) override { log_.push_back(tag_ + ":" + message.name); }

private:
    // A reference, so the vector must outlive the node; each test declares its log before the
    // nodes that write to it.
    std::vector<std::string>& log_;
    std::string tag_;
};

TEST(MessageBus, DeliversOldestFirstToListenersInRegistrationOrder)
{
    MessageBus bus;
    std::vector<std::string> log;
    RecordingNode a(bus, log, "a");
    RecordingNode b(bus, log, "b");
    bus.post("one", nullptr);
    bus.post("two", nlohmann::json { { "buildNum", 11 } });
    EXPECT_EQ(bus.pendingCount(), 2u);
    bus.deliver();
    // The order is message by message: both listeners see "one" before either sees "two", and "a"
    // comes before "b" because it was constructed first.
    EXPECT_EQ(log, (std::vector<std::string> { "a:one", "b:one", "a:two", "b:two" }));
    EXPECT_EQ(bus.pendingCount(), 0u);
}

TEST(MessageBus, DestroyedNodeIsNotCalledAgain)
{
    MessageBus bus;
    std::vector<std::string> log;
    RecordingNode stays(bus, log, "stays");
    {
        RecordingNode gone(bus, log, "gone");
        bus.post("first", nullptr);
        bus.deliver();
    }
    bus.post("second", nullptr);
    bus.deliver();
    // "gone" left scope between the two posts, so it received only the first message.
    EXPECT_EQ(log, (std::vector<std::string> { "stays:first", "gone:first", "stays:second" }));
}

TEST(MessageBus, ListenerMayPostOrRemoveItselfWhileDelivering)
{
    MessageBus bus;
    std::vector<std::string> log;
    MessageBus::ListenerId self = 0;
    // self is captured by reference, so the lambda sees the id that addListener returns; it is
    // still 0 only until that assignment.
    self = bus.addListener([&](const BusMessage& m) {
        log.push_back("once:" + m.name);
        bus.removeListener(self);
        bus.post("echo", nullptr);
    });
    bus.addListener([&](const BusMessage& m) { log.push_back("always:" + m.name); });
    bus.post("start", nullptr);
    bus.deliver();
    // A single deliver() also delivers the "echo" posted during the delivery, but only to the
    // listener still registered, since "once" removed itself first.
    EXPECT_EQ(log, (std::vector<std::string> { "once:start", "always:start", "always:echo" }));
}

TEST(MessageBus, PostDeliversThroughTheMessageThread)
{
    MessageBus bus;
    std::vector<std::string> log;
    RecordingNode node(bus, log, "n");
    bus.post("redrawGui", nullptr);
    // No deliver() is called here; running the JUCE message loop for 50 ms is what must deliver
    // the post.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    EXPECT_EQ(log, std::vector<std::string> { "n:redrawGui" });
}

TEST(MessageBus, DeliveryScheduledBeforeTheBusWentAwayIsHarmless)
{
    {
        MessageBus bus;
        bus.addListener([](const BusMessage&) { FAIL() << "bus is gone"; });
        bus.post("late", nullptr);
    }
    // The bus is destroyed before the loop runs, so the test passes only if the delivery that was
    // already scheduled neither reaches the listener nor crashes.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
}
} // namespace
