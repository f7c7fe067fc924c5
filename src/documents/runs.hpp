// Reading many files on a few threads while answering as one thread reading
// them in order would: the search and the link scan share this.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <iterator>
#include <mutex>
#include <stop_token>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace vesk::documents {

// Items go to the workers in runs of this many, claimed in order: short
// enough to share the work evenly and to stop soon after a limit, long
// enough that claiming costs nothing.
inline constexpr std::size_t kRunLength = 16;

// More workers than cores only wait on each other; beyond four the disk is
// the limit anyway.
inline unsigned runCores() { return std::max(1U, std::min(std::thread::hardware_concurrency(), 4U)); }

inline unsigned runWorkers(std::size_t items) {
  const unsigned cores = runCores();
  const std::size_t runs = (items + kRunLength - 1) / kRunLength;
  return static_cast<unsigned>(std::max<std::size_t>(1, std::min<std::size_t>(cores, runs)));
}

// Visits items 0..count-1 as `visit(index, state, found)`, on up to one
// thread per core; `state` is one default-made State per thread (a read
// buffer), `found` the list the item's findings are appended to. `visit`
// answers how many of them count towards `limit`. Answers the findings in
// item order. Once the counted findings of the runs handed out reach
// `limit`, no further run is handed out: every run handed out is finished,
// so the first `limit` counted findings in order all lie among them. Once
// `stop` is requested no further item is visited, and the answer ends with
// the last run finished in a row from the start. `ready(found)` gets the
// findings of each run, in order, as soon as it and every run before it are
// finished: a beginning of the answer, while the rest is still read. It is
// called on the workers, one call at a time.
template <class Found, class State, class Visit, class Ready>
std::vector<Found> visitInRuns(std::size_t count, std::size_t limit, const std::stop_token& stop, Visit visit,
                               Ready ready) {
  struct Run {
    std::vector<Found> found;
    bool complete = false;  // guarded by `order` once the run is handed out
  };
  std::vector<Run> runs((count + kRunLength - 1) / kRunLength);
  std::mutex order;
  std::size_t told = 0;  // runs handed to `ready`; guarded by `order`
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> counted{0};
  const auto work = [&] {
    State state{};
    for (;;) {
      if (counted.load(std::memory_order_relaxed) >= limit || stop.stop_requested()) return;
      const std::size_t r = next.fetch_add(1, std::memory_order_relaxed);
      if (r >= runs.size()) return;
      Run& run = runs[r];
      const std::size_t end = std::min(count, (r + 1) * kRunLength);
      std::size_t mine = 0;
      std::size_t i = r * kRunLength;
      for (; i < end && !stop.stop_requested(); ++i) mine += visit(i, state, run.found);
      counted.fetch_add(mine, std::memory_order_relaxed);
      const std::lock_guard lock(order);
      run.complete = i == end;
      for (; told < runs.size() && runs[told].complete; ++told) ready(std::as_const(runs[told].found));
    }
  };
  {
    std::vector<std::jthread> helpers;
    for (unsigned w = 1; w < runWorkers(count); ++w) {
      try {
        helpers.emplace_back(work);
      } catch (const std::system_error&) {
        break;  // no thread to be had: fewer workers share the runs
      }
    }
    work();
  }  // joined: every run is written before it is read below
  std::vector<Found> out;
  for (Run& run : runs) {
    std::move(run.found.begin(), run.found.end(), std::back_inserter(out));
    if (!run.complete) break;
  }
  return out;
}

template <class Found, class State, class Visit>
std::vector<Found> visitInRuns(std::size_t count, std::size_t limit, const std::stop_token& stop, Visit visit) {
  return visitInRuns<Found, State>(count, limit, stop, std::move(visit), [](const std::vector<Found>&) {});
}

}  // namespace vesk::documents
