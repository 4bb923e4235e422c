#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/result.h"

namespace tavo::clients {

// Hands a byte stream to stages that each see all of it, in order, each on a thread of its
// own: the stream then goes at the pace of its slowest stage instead of their sum. The
// bytes are gathered into blocks, and at most `blocks` of them wait for the stages, so the
// memory it takes is bounded whatever the stream's length.
class BlockPipeline {
 public:
  // Sees each block in order; a failure stops every stage and the stream.
  using Stage = std::function<Status(std::string_view block)>;

  BlockPipeline(std::vector<Stage> stages, std::size_t block_bytes, std::size_t blocks);
  ~BlockPipeline();
  BlockPipeline(const BlockPipeline&) = delete;
  BlockPipeline& operator=(const BlockPipeline&) = delete;

  // Adds bytes to the stream; waits while every block is in use. Fails with the first
  // stage's failure once there is one.
  Status push(std::string_view bytes);
  // Ends the stream and waits until every stage has seen all of it; the first failure.
  Status finish();

 private:
  struct Slot {
    std::string bytes;
    std::size_t stages_to_see = 0;
  };

  void publish(std::unique_lock<std::mutex>& lock);
  void run_stage(std::size_t stage);
  void join_stages();
  Status failure_status() const;

  std::vector<Stage> stages_;
  std::size_t block_bytes_;
  std::string filling_;  // the producer's block, not yet handed over

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Slot> slots_;          // block n waits in slot n % slots_.size()
  std::uint64_t published_ = 0;      // blocks handed over so far
  std::vector<std::uint64_t> seen_;  // per stage, the blocks it has seen
  bool ended_ = false;
  std::optional<std::string> failure_;
  std::atomic<bool> failed_ = false;  // failure_ is set: push() need not take the lock
  std::vector<std::thread> threads_;
};

}  // namespace tavo::clients
