/*
 * Tests that BlockPipeline cuts pushed bytes into blocks no larger than the given block size and
 * hands each block, in order, to every stage, with the given number of slots between pushing and
 * the stages. A stage's failure text comes back from later pushes and from `finish`. Dropping a
 * pipeline without finishing it must return.
 */
#include "clients/block_pipeline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavo::clients {
namespace {

// A repeating a–z pattern means a lost, doubled or reordered byte changes the string; a size of 28
// gives "a…zab".
std::string stream_of(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + i % 26);
  return bytes;
}

TEST(BlockPipelineTest, EveryStageSeesTheWholeStreamInOrder) {
  struct Case {
    std::size_t stream, push, block, slots;
  };
  const Case cases[] = {
      {0, 7, 16, 2},       // nothing at all
      {10, 3, 16, 2},      // less than one block, ended by finish
      {1000, 7, 16, 1},    // pushes straddle blocks; one slot makes every push wait
      {1000, 64, 16, 4},   // one push fills several blocks
      {4096, 512, 512, 3}, // whole blocks only
  };
  // The cases cover an empty stream, a stream shorter than one block, pushes straddling blocks
  // with a single slot, one push spanning four blocks, and exact block multiples.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "stream " << c.stream << ", push " << c.push << ", block " << c.block);
    std::string first, second;
    std::size_t largest = 0;
    const std::string stream = stream_of(c.stream);
    {
      BlockPipeline pipeline(
          {[&](std::string_view block) -> Status {
             first.append(block);
             largest = std::max(largest, block.size());
             return {};
           },
           [&](std::string_view block) -> Status {
             second.append(block);
             return {};
           }},
          c.block, c.slots);
      // The last push may be short: a stream of 10 pushed 3 at a time gives 3, 3, 3 and 1 bytes.
      for (std::size_t at = 0; at < stream.size(); at += c.push) {
        ASSERT_TRUE(pipeline.push(std::string_view(stream).substr(at, c.push)));
      }
      ASSERT_TRUE(pipeline.finish());
    }
    EXPECT_EQ(first, stream);
    EXPECT_EQ(second, stream);
    // No block exceeds the block size, even when one 64-byte push covers four 16-byte blocks.
    EXPECT_LE(largest, c.block);
  }
}

TEST(BlockPipelineTest, AStageFailureStopsTheStreamWithItsText) {
  // With 4-byte blocks and 4-byte pushes, each push is one block, so the second block fails.
  int blocks_seen = 0;
  BlockPipeline pipeline({[&](std::string_view) -> Status {
                           if (++blocks_seen == 2) return fail("No space left on device");
                           return {};
                         }},
                         4, 1);
  Status pushed;
  // The failure can surface on a push after the one whose block failed, so pushing repeats until
  // one fails. The cap of 100 ends the test if no push ever fails.
  for (int push = 0; push < 100 && pushed; ++push) pushed = pipeline.push("abcd");
  ASSERT_FALSE(pushed);
  EXPECT_EQ(pushed.error(), "No space left on device");
  // `finish` after a failure returns the same text.
  EXPECT_EQ(pipeline.finish().error(), "No space left on device");
  // A count of exactly 2 shows that no block reached the stage after the failing one.
  EXPECT_EQ(blocks_seen, 2);
}

// A download that fails before its end drops the pipeline unfinished: that must not hang.
TEST(BlockPipelineTest, ADroppedPipelineEndsItsStages) {
  // One slot, 4-byte blocks and 10 bytes pushed leave two full blocks and a partial one pending
  // when the pipeline is destroyed without `finish`.
  BlockPipeline pipeline({[](std::string_view) -> Status { return {}; }}, 4, 1);
  ASSERT_TRUE(pipeline.push("abcdefghij"));
}

}  // namespace
}  // namespace tavo::clients
