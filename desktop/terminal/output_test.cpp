#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "desktop/terminal/output_channels.hpp"
#include "desktop/terminal/output_coalescer.hpp"

namespace vesk::desktop::terminal {
namespace {

TEST(OutputFrame, SequenceNumberLittleEndianThenTheBytes) {
  EXPECT_EQ(output_frame(1, "ok"), std::string("\x01\x00\x00\x00\x6F\x6B", 6));
  EXPECT_EQ(output_frame(0x04030201, ""), std::string("\x01\x02\x03\x04", 4));
}

class CollectingChannel : public ipc::ChannelSink {
 public:
  bool send(const ipc::json::Value&) override { return false; }
  bool send_bytes(std::string_view bytes) override {
    frames.emplace_back(bytes);
    return open;
  }
  void end() override {}
  std::vector<std::string> frames;
  bool open = true;
};

TEST(OutputChannelRegistry, LatestAttachReceivesAndARefusingChannelIsDropped) {
  OutputChannelRegistry registry;
  auto first = std::make_shared<CollectingChannel>();
  auto second = std::make_shared<CollectingChannel>();
  registry.forward("s", 1, "nobody");  // no screen: dropped
  registry.attach("s", first);
  registry.forward("s", 2, "a");
  registry.attach("s", second);
  registry.forward("s", 3, "b");
  EXPECT_EQ(first->frames, std::vector<std::string>{output_frame(2, "a")});
  EXPECT_EQ(second->frames, std::vector<std::string>{output_frame(3, "b")});

  second->open = false;
  registry.forward("s", 4, "c");
  EXPECT_FALSE(registry.has("s"));
}

// Runs the coalescer over pieces already queued (the scripted reader ran ahead of it).
std::vector<std::string> coalesce_queued(const std::vector<std::string>& pieces) {
  OutputQueue queue;
  for (const auto& piece : pieces) queue.push(piece);
  queue.close();
  std::vector<std::string> batches;
  coalesce_output(queue, [&](std::string batch) { batches.push_back(std::move(batch)); });
  return batches;
}

// A screen goes alone, where it stands, without its mark; without a screen callback as output.
TEST(OutputCoalescer, AScreenIsNeverJoinedToOutput) {
  OutputQueue queue;
  for (const std::string& piece :
       std::vector<std::string>{"a", "b", std::string(1, kScreenPiece) + "SCREEN", "c"}) {
    queue.push(piece);
  }
  queue.close();
  std::vector<std::string> seen;
  coalesce_output(
      queue, [&](std::string batch) { seen.push_back("output " + batch); },
      [&](std::string screen) { seen.push_back("screen " + screen); });
  EXPECT_EQ(seen, (std::vector<std::string>{"output ab", "screen SCREEN", "output c"}));
  EXPECT_EQ(output_frame(2, "SCREEN", FrameKind::Screen),
            std::string("\x02\x00\x00\x00\xFF" "SCREEN", 11));
}

TEST(OutputCoalescer, BatchesQueuedPiecesUpToTheBatchSize) {
  const std::string block(16384, 'x');
  struct Case {
    std::string name;
    std::vector<std::string> pieces;
    std::vector<size_t> batch_sizes;
  };
  const std::vector<Case> cases = {
      {"one full read", {block}, {16384}},
      {"small pieces together", {"a", "b", "c"}, {3}},
      {"64 KiB closes a batch", {block, block, block, block, "tail"}, {65536, 4}},
      {"a batch may pass 64 KiB by its last piece",
       {std::string(65535, 'y'), "zz", "after"}, {65537, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<size_t> sizes;
    for (const auto& batch : coalesce_queued(c.pieces)) sizes.push_back(batch.size());
    EXPECT_EQ(sizes, c.batch_sizes);
  }
}

TEST(OutputCoalescer, AReaderEndingDuringABurstStillDeliversEverything) {
  OutputQueue queue;
  std::string seen;
  std::thread consumer([&] { coalesce_output(queue, [&](std::string batch) { seen += batch; }); });
  for (int i = 0; i < 200; ++i) queue.push(std::to_string(i) + ",");
  queue.close();
  consumer.join();
  std::string expected;
  for (int i = 0; i < 200; ++i) expected += std::to_string(i) + ",";
  EXPECT_EQ(seen, expected);
}

}  // namespace
}  // namespace vesk::desktop::terminal
