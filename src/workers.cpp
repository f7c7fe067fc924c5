#include "workers.hpp"

#include <algorithm>
#include <exception>
#include <utility>

#ifndef _WIN32
#include <glib.h>
#endif

namespace vesk {

// State the posted answers still reach after the pool is gone: they find the
// responder list empty and drop their reply.
struct Workers::Shared {
  Post post;
  std::mutex mutex;
  std::condition_variable_any wake;
  std::deque<Job> queue;                       // guarded by mutex
  std::set<std::string, std::less<>> busy;     // lanes with a running job; guarded by mutex
  std::map<std::uint64_t, Responder> waiting;  // main loop only
  std::uint64_t nextId = 0;                    // main loop only
};

Workers::Workers(Post post) : shared_(std::make_shared<Shared>()) { shared_->post = std::move(post); }

Workers::~Workers() {
  {
    std::lock_guard lock(shared_->mutex);
    for (auto& job : shared_->queue) job.stop.request_stop();
    shared_->queue.clear();
  }
  for (auto& [lane, stop] : latest_) stop.request_stop();
  for (auto& t : threads_) t.request_stop();
  shared_->wake.notify_all();
  threads_.clear();  // joins
  shared_->waiting.clear();
}

void Workers::run(std::string lane, std::optional<ErrorCode> replaced, Work work, Responder answer) {
  Job job;
  job.id = ++shared_->nextId;
  job.lane = std::move(lane);
  job.work = std::move(work);
  if (replaced) {
    auto [it, fresh] = latest_.try_emplace(job.lane, job.stop);
    if (!fresh) {
      it->second.request_stop();
      it->second = job.stop;
    }
  }
  job.replaced = replaced;
  shared_->waiting.emplace(job.id, std::move(answer));
  {
    std::lock_guard lock(shared_->mutex);
    shared_->queue.push_back(std::move(job));
  }
  // Threads start with the first job, up to the fixed number.
  if (threads_.size() < kThreads && threads_.size() < shared_->waiting.size()) {
    threads_.emplace_back([this](const std::stop_token& quit) { loop(quit); });
  }
  shared_->wake.notify_one();
}

void Workers::post(std::function<void()> fn) {
  shared_->post([weak = std::weak_ptr<Shared>(shared_), fn = std::move(fn)] {
    if (weak.lock()) fn();
  });
}

void Workers::loop(const std::stop_token& quit) {
  const std::shared_ptr<Shared> shared = shared_;
  for (;;) {
    Job job;
    {
      // The oldest job whose lane is free.
      std::unique_lock lock(shared->mutex);
      auto next = shared->queue.end();
      const bool woke = shared->wake.wait(lock, quit, [&] {
        next = std::find_if(shared->queue.begin(), shared->queue.end(),
                            [&](const Job& j) { return !shared->busy.contains(j.lane); });
        return next != shared->queue.end();
      });
      if (!woke) return;
      job = std::move(*next);
      shared->queue.erase(next);
      shared->busy.insert(job.lane);
    }
    const std::stop_token stop = job.stop.get_token();
    // Closing stops the running job too, so that the join never waits for a long walk.
    const std::stop_callback quitting(quit, [&job] { job.stop.request_stop(); });
    Reply reply;
    if (!stop.stop_requested()) {
      try {
        reply = job.work(stop);
      } catch (const std::exception& e) {
        reply = Reply::fail(ErrorCode::Internal, e.what());
      } catch (...) {
        reply = Reply::fail(ErrorCode::Internal, "unknown");
      }
    }
    if (stop.stop_requested()) {
      reply = job.replaced ? Reply::fail(*job.replaced) : Reply::fail(ErrorCode::Internal, "the command was stopped");
    }
    job.work = nullptr;  // let the command's copies go here, before the answer travels
    try {
      shared->post([weak = std::weak_ptr<Shared>(shared), id = job.id, r = std::move(reply)]() mutable {
        const auto s = weak.lock();
        if (!s) return;
        auto node = s->waiting.extract(id);
        if (!node.empty()) node.mapped()(std::move(r));
      });
    } catch (...) {
      // Out of memory: the responder, dropped with the pool, still answers.
    }
    {
      // Posted before the lane frees, so the lane's answers keep their order.
      std::lock_guard lock(shared->mutex);
      shared->busy.erase(job.lane);
    }
    shared->wake.notify_all();
  }
}

#ifndef _WIN32
Workers::Post glibMainLoop() {
  return [](std::function<void()> fn) {
    using Fn = std::function<void()>;
    auto owned = std::make_unique<Fn>(std::move(fn));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          (*static_cast<Fn*>(data))();
          return G_SOURCE_REMOVE;
        },
        owned.release(), [](gpointer data) { delete static_cast<Fn*>(data); });
  };
}
#endif

}  // namespace vesk
