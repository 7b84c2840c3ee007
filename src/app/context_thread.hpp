#pragma once
// Runs one function on a fresh thread with a stack of a given size and waits for it.

#include <pthread.h>

#include <cstring>
#include <exception>
#include <expected>
#include <functional>
#include <optional>
#include <string>

namespace app {

inline constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;

struct ThreadFailure {
  enum class Kind { not_started, panicked } kind;
  std::string message;
};

// The result of `work`, run to its end on a thread named `name` (at most 15 characters) with
// `stack_bytes` of stack; a thread that cannot be started or a `work` that throws gives the
// failure instead.
template <typename T>
std::expected<T, ThreadFailure> run_on_own_thread(const char* name, std::size_t stack_bytes,
                                                  std::function<T()> work) {
  struct Job {
    const char* name;
    std::function<T()> work;
    std::optional<T> result;
    std::string panic;
  } job{name, std::move(work), std::nullopt, {}};

  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  int error = pthread_attr_setstacksize(&attributes, stack_bytes);
  pthread_t thread{};
  if (error == 0) {
    error = pthread_create(
        &thread, &attributes,
        [](void* data) -> void* {
          auto& j = *static_cast<Job*>(data);
          // Named by the thread itself, before the work: named from outside, the work could
          // already be running under the old name.
          pthread_setname_np(pthread_self(), j.name);
          try {
            j.result.emplace(j.work());
          } catch (const std::exception& e) {
            j.panic = e.what();
          } catch (...) {
            j.panic = "unknown failure";
          }
          return nullptr;
        },
        &job);
  }
  pthread_attr_destroy(&attributes);
  if (error != 0) {
    return std::unexpected(ThreadFailure{
        ThreadFailure::Kind::not_started,
        "unable to create thread with 8MiB stack: " + std::string(std::strerror(error))});
  }
  pthread_join(thread, nullptr);
  if (!job.result) return std::unexpected(ThreadFailure{ThreadFailure::Kind::panicked, job.panic});
  return std::move(*job.result);
}

}  // namespace app
