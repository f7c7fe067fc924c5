// A small fixed pool that runs the commands which read many files, so that
// the window keeps handling input meanwhile. Jobs start from the main loop;
// their answers go back to it through `Post`, and each job answers exactly
// once there. Jobs of one lane (one command) run one at a time, in the order
// they came, so that their answers keep that order too: an older listing
// never lands after a newer one.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "commands.hpp"

namespace vesk {

class Workers {
 public:
  // Runs a function on the main loop, later; callable from any thread.
  using Post = std::function<void(std::function<void()>)>;
  using Work = std::function<Reply(std::stop_token)>;

  static constexpr unsigned kThreads = 2;

  explicit Workers(Post post);
  // Stops what runs and waits for it; answers still owed are dropped, which
  // answers them with the responder's own error.
  ~Workers();
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  // Main loop only. With a `replaced` code, the job asks the previous job of
  // its lane, queued or running, to stop; that one then answers that error.
  void run(std::string lane, std::optional<ErrorCode> replaced, Work work, Responder answer);

  // Runs `fn` on the main loop after what was posted before it (a job's
  // answer among it), unless the pool is gone by then. Any thread.
  void post(std::function<void()> fn);

 private:
  struct Job {
    std::uint64_t id = 0;
    std::string lane;
    std::stop_source stop;
    std::optional<ErrorCode> replaced;
    Work work;
  };
  struct Shared;

  void loop(const std::stop_token& quit);

  std::shared_ptr<Shared> shared_;
  std::map<std::string, std::stop_source, std::less<>> latest_;  // per superseding lane; main loop only
  std::vector<std::jthread> threads_;
};

#ifndef _WIN32
// Posts to the process's default GLib main context (the GTK window's loop and
// vesk-cmd's loop alike).
Workers::Post glibMainLoop();
#endif

}  // namespace vesk
