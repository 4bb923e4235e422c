/*
 * The producer and every stage thread share one mutex and one condition variable. push fills the
 * producer's block, and publish swaps it into the next ring slot once every stage has finished
 * that slot's previous block. Each run_stage thread walks the blocks in publish order and runs its
 * stage outside the lock. The first stage failure, or the destructor abandoning the stream, stops
 * all threads; finish publishes the last partial block and joins them.
 */
#include "clients/block_pipeline.h"

#include <algorithm>

namespace tavo::clients {

BlockPipeline::BlockPipeline(std::vector<Stage> stages, std::size_t block_bytes, std::size_t blocks)
    : stages_(std::move(stages)), block_bytes_(std::max<std::size_t>(block_bytes, 1)),
      slots_(std::max<std::size_t>(blocks, 1)), seen_(stages_.size(), 0) {
  filling_.reserve(block_bytes_);
  threads_.reserve(stages_.size());
  // The threads start in the constructor body, after every member they read has been built.
  for (std::size_t stage = 0; stage < stages_.size(); ++stage) threads_.emplace_back([this, stage] { run_stage(stage); });
}

BlockPipeline::~BlockPipeline() {
  {
    std::lock_guard guard(mutex_);
    // Abandoned before its end: the stages stop where they are.
    if (!ended_ && !failure_) failure_ = "abandoned";
    ended_ = true;
  }
  changed_.notify_all();
  join_stages();
}

void BlockPipeline::join_stages() {
  for (auto& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
}

Status BlockPipeline::failure_status() const {
  if (failure_) return fail(*failure_);
  return {};
}

Status BlockPipeline::push(std::string_view bytes) {
  while (!bytes.empty()) {
    // With block_bytes_ 4, pushing 10 bytes publishes two full blocks and leaves 2 bytes in
    // filling_ for the next push or finish.
    const std::size_t taken = std::min(bytes.size(), block_bytes_ - filling_.size());
    filling_.append(bytes.substr(0, taken));
    bytes.remove_prefix(taken);
    if (filling_.size() < block_bytes_) break;
    std::unique_lock lock(mutex_);
    publish(lock);
    if (failure_) return failure_status();
  }
  // The relaxed flag lets push skip the lock while no stage has failed; the message itself is read
  // under the lock.
  if (!failed_.load(std::memory_order_relaxed)) return {};
  std::lock_guard guard(mutex_);
  return failure_status();
}

// Hands the producer's block to the stages once its slot is free; the slot's old bytes
// (their capacity kept) become the next block to fill.
void BlockPipeline::publish(std::unique_lock<std::mutex>& lock) {
  Slot& slot = slots_[published_ % slots_.size()];
  changed_.wait(lock, [&] { return slot.stages_to_see == 0 || failure_; });
  if (failure_) return;
  slot.bytes.swap(filling_);
  slot.stages_to_see = stages_.size();
  ++published_;
  filling_.clear();
  changed_.notify_all();
}

Status BlockPipeline::finish() {
  {
    std::unique_lock lock(mutex_);
    if (!filling_.empty()) publish(lock);
    ended_ = true;
  }
  changed_.notify_all();
  join_stages();
  std::lock_guard guard(mutex_);
  return failure_status();
}

void BlockPipeline::run_stage(std::size_t stage) {
  std::unique_lock lock(mutex_);
  while (true) {
    changed_.wait(lock, [&] { return failure_ || seen_[stage] < published_ || ended_; });
    // Waking with nothing new means ended_ was set and this stage has seen every block.
    if (failure_ || seen_[stage] == published_) return;
    Slot& slot = slots_[seen_[stage] % slots_.size()];
    lock.unlock();
    // The slot stays this block's until every stage has seen it.
    auto done = stages_[stage](slot.bytes);
    lock.lock();
    // Only the first failure is kept. Other stages stop at their next wait.
    if (!done && !failure_) {
      failure_ = done.error();
      failed_ = true;
    }
    --slot.stages_to_see;
    ++seen_[stage];
    changed_.notify_all();
  }
}

}  // namespace tavo::clients
