#pragma once
// For test doubles of desktop services: a connection to a private message bus dispatched by
// a thread of its own, so the double answers while the test's thread waits; and the
// recorded state such a double keeps, with a wait for a condition over it.

#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

namespace velmora::test {

class BusThread {
 public:
  // Connects to the bus at `address`; throws std::runtime_error naming `who` when it cannot.
  BusThread(const std::string& address, const std::string& who)
      : m_context(g_main_context_new()), m_loop(g_main_loop_new(m_context, FALSE)) {
    std::promise<void> ready;
    m_thread = std::thread([this, &ready, address] {
      g_main_context_push_thread_default(m_context);
      m_bus = g_dbus_connection_new_for_address_sync(
          address.c_str(),
          static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                            G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, nullptr, nullptr);
      ready.set_value();
      g_main_loop_run(m_loop);
      g_main_context_pop_thread_default(m_context);
    });
    ready.get_future().wait();
    if (!m_bus) {
      end_thread();
      throw std::runtime_error(who + " cannot reach the bus " + address);
    }
  }

  ~BusThread() {
    run([this] { g_dbus_connection_close_sync(m_bus, nullptr, nullptr); });
    end_thread();
    g_object_unref(m_bus);
  }

  BusThread(const BusThread&) = delete;
  BusThread& operator=(const BusThread&) = delete;

  GDBusConnection* connection() const { return m_bus; }

  // Runs `task` on the bus thread and waits for it.
  void run(std::function<void()> task) {
    std::packaged_task<void()> job(std::move(task));
    auto done = job.get_future();
    g_main_context_invoke(
        m_context,
        +[](gpointer data) -> gboolean {
          (*static_cast<std::packaged_task<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        &job);
    done.get();
  }

 private:
  void end_thread() {
    g_main_loop_quit(m_loop);
    m_thread.join();
    g_main_loop_unref(m_loop);
    g_main_context_unref(m_context);
  }

  GMainContext* m_context;
  GMainLoop* m_loop;
  GDBusConnection* m_bus = nullptr;
  std::thread m_thread;
};

// State a double records on its bus thread and a test reads on its own.
class Recorded {
 public:
  // Applies `change` under the lock and wakes the waiters.
  void change(const std::function<void()>& change) {
    std::lock_guard lock(m_mutex);
    change();
    m_changed.notify_all();
  }
  // `read` under the lock.
  template <class Read>
  auto read(Read&& read) const {
    std::lock_guard lock(m_mutex);
    return read();
  }
  // Waits until `condition` (called without the lock) holds, or `timeout` passes.
  bool wait(std::chrono::milliseconds timeout, const std::function<bool()>& condition) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
      if (condition()) return true;
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::unique_lock lock(m_mutex);
      m_changed.wait_for(lock, std::chrono::milliseconds(50));
    }
  }

 private:
  mutable std::mutex m_mutex;
  mutable std::condition_variable m_changed;
};

}  // namespace velmora::test
