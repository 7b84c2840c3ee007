/*
 * A bounded queue between the callers of keep and one thread that takes changes from its front and
 * writes them. One mutex guards the queue and the flags, and one condition variable serves both
 * sides: callers waiting for room or for the end of a write, and the thread waiting for work. The
 * lock is released during a write, so `writing_` tells the others that a change has left the queue
 * but is not finished.
 */
#include "src/node/loop/kept_writer.hpp"

#include <utility>

#include "src/base/write_log.hpp"

namespace node {

KeptWriter::KeptWriter(mongo::Database db, DatabaseWait wait, std::size_t capacity)
    : db_(std::move(db)),
      wait_(std::move(wait)),
      capacity_(capacity),
      thread_([this](const std::stop_token& ended) { write_queued(ended); }) {}

KeptWriter::~KeptWriter() {
  close(std::chrono::milliseconds(0));
}

std::expected<void, std::string> KeptWriter::keep(store::KeptBlock change) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return queue_.size() < capacity_ || !keeping_ || closed_; });
  // Tested before the other flags, and resume() does not clear it: once the database was lost,
  // later calls fail too.
  if (lost_) return std::unexpected(std::string(kKeepLedgerFailed) + *lost_);
  if (closed_) keeping_ = false;
  if (!keeping_) return {};
  queue_.push_back(std::move(change));
  changed_.notify_all();
  return {};
}

bool KeptWriter::settle(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  // An empty queue is not enough, since the change being written has already been taken out of it.
  if (changed_.wait_for(lock, limit, [&] { return queue_.empty() && !writing_; })) {
    return keeping_;
  }
  stop_keeping();
  cut_.request_stop();
  // The write under way gives up its wait at the next ping: one request to the client at most.
  changed_.wait(lock, [&] { return !writing_; });
  // A stop source stays requested for good, so writes after a resume() need a fresh one.
  cut_ = std::stop_source();
  return false;
}

void KeptWriter::resume() {
  std::lock_guard lock(mutex_);
  if (!closed_) keeping_ = true;
}

void KeptWriter::close(std::chrono::milliseconds limit) {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  changed_.notify_all();
  // Settling comes before the thread's stop request, because write_queued returns on that request
  // even with changes still queued.
  settle(limit);
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
}

bool KeptWriter::keeping() const {
  std::lock_guard lock(mutex_);
  return keeping_;
}

void KeptWriter::stop_keeping() {
  if (!queue_.empty()) base::write_log(std::string(kKeepLedgerFailed).append(kKeptChangesDropped));
  queue_.clear();
  keeping_ = false;
  changed_.notify_all();
}

void KeptWriter::write_queued(const std::stop_token& ended) {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, ended, [&] { return !queue_.empty(); });
    if (ended.stop_requested()) return;
    store::KeptBlock change = std::move(queue_.front());
    queue_.pop_front();
    writing_ = true;
    DatabaseWait wait = wait_;
    wait.stop = cut_.get_token();
    changed_.notify_all();
    lock.unlock();
    auto kept = wait.run([&] { return store::keep_block(db_, change); });
    // Asked outside the lock: a ping may take the client's server-selection time.
    const bool lost = !kept && !wait.stop.stop_requested() && !wait_.answers();
    lock.lock();
    writing_ = false;
    if (!kept) {
      base::write_log(std::string(kKeepLedgerFailed) + kept.error().text);
      if (lost) lost_ = kept.error().text;
      stop_keeping();
    }
    changed_.notify_all();
  }
}

}  // namespace node
