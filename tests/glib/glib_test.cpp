// Handlers and sources that own their C++ function: each runs with its arguments, stops when
// its owner goes, and frees the function exactly once (when disconnected, when its object
// is finalized, when a one-shot has run). GLib criticals fail the test, so that giving back
// a handle twice or to a dead source shows.

#include <gtest/gtest.h>

#include <gio/gio.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "glib/gobject_ptr.hpp"
#include "glib/signals.hpp"
#include "glib/sources.hpp"

namespace velmora::glib {
namespace {

using namespace std::chrono_literals;

// Each test runs on the default main context, turned by hand through the two helpers below rather
// than by a running loop.
class GLibTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Warnings are made fatal too, so any GLib warning ends the test as a critical does.
    g_log_set_always_fatal(static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING));
  }
  // Draining after each test dispatches sources a test left ready, so they run within that test
  // and not the next.
  void TearDown() override { drain(); }

  // Runs the default context until `done` holds or two seconds have passed.
  static bool iterate_until(const std::function<bool()>& done) {
    const gint64 deadline = g_get_monotonic_time() + 2 * G_USEC_PER_SEC;
    while (!done() && g_get_monotonic_time() < deadline) g_main_context_iteration(nullptr, FALSE);
    // Checks once more after the loop, so a condition that became true on the last iteration still
    // counts, and false means the two seconds ran out.
    return done();
  }
  // Dispatches whatever is ready now.
  static void drain() {
    // A non-blocking iteration returns false once nothing was dispatched, which ends the loop.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  }
};

// A token whose use count says whether a function holding a copy is still alive.
using Token = std::shared_ptr<int>;
// The test keeps one reference itself, so a count of 1 means every copy captured by a function has
// been destroyed.
bool freed(const Token& token) { return token.use_count() == 1; }

TEST_F(GLibTest, ConnectedFunctionGetsTheSignalsArgumentsUntilItsOwnerGoes) {
  auto action = adopt(g_simple_action_new("act", G_VARIANT_TYPE_INT32));
  auto token = std::make_shared<int>(0);
  int sum = 0;
  GSimpleAction* seen = nullptr;
  {
    SignalHandler handler = connect(action.get(), "activate",
                                    [token, &sum, &seen](GSimpleAction* instance, GVariant* parameter) {
                                      seen = instance;
                                      sum += g_variant_get_int32(parameter);
                                    });
    ASSERT_TRUE(handler);
    // The parameters 3 and 4 reach the function, so sum becomes 7 and seen is the action itself.
    g_action_activate(G_ACTION(action.get()), g_variant_new_int32(3));
    g_action_activate(G_ACTION(action.get()), g_variant_new_int32(4));
    EXPECT_EQ(sum, 7);
    EXPECT_EQ(seen, action.get());
    EXPECT_FALSE(freed(token));
  }
  // Leaving the scope destroys handler, which disconnects it.
  EXPECT_TRUE(freed(token)) << "disconnecting frees the function";
  g_action_activate(G_ACTION(action.get()), g_variant_new_int32(5));
  EXPECT_EQ(sum, 7) << "a disconnected function no longer runs";
}

// Two ends of a private D-Bus connection, with no bus between them.
struct PeerPair {
  GObjectPtr<GDBusConnection> server;
  GObjectPtr<GDBusConnection> client;
};

PeerPair connected_peers() {
  int fds[2];
  // On failure both pointers stay empty, which the caller's ASSERT_TRUE catches.
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return {};
  const auto stream = [](int fd) {
    GSocket* socket = g_socket_new_from_fd(fd, nullptr);
    GSocketConnection* connection = g_socket_connection_factory_create_connection(socket);
    // The connection made from the socket keeps it, so the local reference can go.
    g_object_unref(socket);
    return G_IO_STREAM(connection);
  };
  PeerPair pair;
  g_autofree char* guid = g_dbus_generate_guid();
  // A captureless lambda converts to the plain callback type; data points at the pair member to
  // fill, and a failed handshake resets it to empty.
  const auto made = [](GObject*, GAsyncResult* result, gpointer data) {
    static_cast<GObjectPtr<GDBusConnection>*>(data)->reset(g_dbus_connection_new_finish(result, nullptr));
  };
  GIOStream* server_end = stream(fds[0]);
  GIOStream* client_end = stream(fds[1]);
  // Both ends at once: each waits for the other's side of the handshake.
  g_dbus_connection_new(server_end, guid, G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_SERVER, nullptr, nullptr, made,
                        &pair.server);
  g_dbus_connection_new(client_end, nullptr, G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT, nullptr, nullptr, made,
                        &pair.client);
  // g_dbus_connection_new holds its own reference to each stream, so these local ones can go.
  g_object_unref(server_end);
  g_object_unref(client_end);
  const gint64 deadline = g_get_monotonic_time() + 2 * G_USEC_PER_SEC;
  while ((!pair.server || !pair.client) && g_get_monotonic_time() < deadline) g_main_context_iteration(nullptr, FALSE);
  return pair;
}

TEST_F(GLibTest, SubscribedFunctionGetsMatchingBusSignalsUntilItsOwnerGoes) {
  PeerPair peers = connected_peers();
  ASSERT_TRUE(peers.server && peers.client);
  const auto emit = [&](const char* member, const char* text) {
    g_dbus_connection_emit_signal(peers.server.get(), nullptr, "/com/example/Test", "com.example.Test", member,
                                  g_variant_new("(s)", text), nullptr);
  };
  auto token = std::make_shared<int>(0);
  std::string seen;
  {
    SignalSubscription subscription =
        subscribe(peers.client.get(), {.interface = "com.example.Test", .member = "Ping", .arg0 = "wanted"},
                  [token, &seen](GVariant* parameters) {
                    const char* text = nullptr;
                    g_variant_get(parameters, "(&s)", &text);
                    seen += text;
                  });
    ASSERT_TRUE(subscription);
    // Only the third emission matches interface, member and arg0 at once.
    emit("Ping", "other");   // another first argument
    emit("Pong", "wanted");  // another member
    emit("Ping", "wanted");
    // Bus signals arrive asynchronously, so the test turns the loop until one shows up.
    ASSERT_TRUE(iterate_until([&] { return !seen.empty(); }));
    // Draining again gives any wrongly matched signal a chance to arrive before the check.
    drain();
    EXPECT_EQ(seen, "wanted") << "only the matching signal arrives";
    EXPECT_FALSE(freed(token));
  }
  // GDBus frees the function from the connection's context once the subscription is gone.
  EXPECT_TRUE(iterate_until([&] { return freed(token); })) << "ending the subscription frees the function";
  emit("Ping", "wanted");
  drain();
  // A 50 ms pause and another drain leave room for a late delivery after the subscription ended.
  g_usleep(50'000);
  drain();
  EXPECT_EQ(seen, "wanted") << "an ended subscription no longer runs";
}

TEST_F(GLibTest, ForgottenHandlerLastsAsLongAsItsObject) {
  GCancellable* cancellable = g_cancellable_new();
  auto token = std::make_shared<int>(0);
  int calls = 0;
  connect(cancellable, "cancelled", [token, &calls](GCancellable*) { ++calls; }).forget();
  // A count of 1 shows the forgotten handler holds no reference that would keep the object alive.
  EXPECT_EQ(G_OBJECT(cancellable)->ref_count, 1u) << "forget() lets go of the object";
  // Cancelling emits "cancelled" at once, so calls is 1 before any loop iteration.
  g_cancellable_cancel(cancellable);
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(freed(token));
  // This drops the last reference, finalizing the object.
  g_object_unref(cancellable);
  EXPECT_TRUE(freed(token)) << "finalizing the object frees the function";
}

TEST_F(GLibTest, OneShotsRunOnceAndTheirOwnerMayOutliveThem) {
  auto token = std::make_shared<int>(0);
  int idle_runs = 0;
  int timeout_runs = 0;
  SourceId idle_source = idle([token, &idle_runs] { ++idle_runs; });
  SourceId timeout_source = timeout(10ms, [token, &timeout_runs] { ++timeout_runs; });
  EXPECT_TRUE(idle_source);
  EXPECT_TRUE(timeout_source);
  ASSERT_TRUE(iterate_until([&] { return idle_runs > 0 && timeout_runs > 0; }));
  drain();
  EXPECT_EQ(idle_runs, 1);
  EXPECT_EQ(timeout_runs, 1);
  // A SourceId reads false once its one-shot has run, with no reset by the test.
  EXPECT_FALSE(idle_source) << "a one-shot that ran is off the loop";
  EXPECT_FALSE(timeout_source);
  EXPECT_TRUE(freed(token)) << "a one-shot frees its task once it has run";
  // Letting go of ended sources must not give them back a second time (a critical).
  idle_source.reset();
  timeout_source = SourceId();
}

TEST_F(GLibTest, SourceTakenOffBeforeItRunsNeverRunsAndFreesItsTask) {
  auto token = std::make_shared<int>(0);
  bool ran = false;
  {
    // A 0 ms timeout would be ready on the next iteration, so only the removal on leaving the
    // scope keeps it from running.
    SourceId source = timeout(0ms, [token, &ran] { ran = true; });
    // Moving leaves source empty, so only moved removes the timeout when the scope ends.
    SourceId moved = std::move(source);
    EXPECT_FALSE(source);
    EXPECT_TRUE(moved);
  }
  EXPECT_TRUE(freed(token));
  drain();
  EXPECT_FALSE(ran);
}

TEST_F(GLibTest, ForgottenSourceIsLeftToTheLoop) {
  bool ran = false;
  // After forget() nothing removes the source, and ran stays valid because the test waits for the
  // run.
  idle([&ran] { ran = true; }).forget();
  EXPECT_TRUE(iterate_until([&] { return ran; }));
}

TEST_F(GLibTest, IdleQueuedFromAnotherThreadRunsOnTheLoop) {
  bool ran = false;
  GThread* thread = g_thread_new("queue", [](gpointer data) -> gpointer {
    idle([flag = static_cast<bool*>(data)] { *flag = true; }).forget();
    return nullptr;
  }, &ran);
  // Joining first ensures the idle is queued on the default context before the test turns the
  // loop.
  g_thread_join(thread);
  EXPECT_TRUE(iterate_until([&] { return ran; }));
}

TEST_F(GLibTest, SourceOwnedByIdFromGLibsOwnCalls) {
  int runs = 0;
  // The unary plus turns the lambda into a function pointer; SourceId takes over the raw id, and
  // G_SOURCE_CONTINUE keeps the source running until reset.
  SourceId source(g_idle_add(+[](gpointer data) -> gboolean {
    ++*static_cast<int*>(data);
    return G_SOURCE_CONTINUE;
  }, &runs));
  ASSERT_TRUE(source);
  ASSERT_TRUE(iterate_until([&] { return runs >= 2; }));
  source.reset();
  const int seen = runs;
  drain();
  EXPECT_EQ(runs, seen) << "reset() took the source off the loop";
  // Id 0 stands for no source, so such a SourceId reads false.
  EXPECT_FALSE(SourceId(guint{0}));
}

TEST_F(GLibTest, ReadableWatchRunsWhileDataWaitsAndStopsWithItsOwner) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  int runs = 0;
  SourceId watch = watch_readable(fds[0], [&runs] { ++runs; });
  drain();
  EXPECT_EQ(runs, 0) << "nothing to read yet";
  ASSERT_EQ(write(fds[1], "x", 1), 1);
  // The byte is never read, so the descriptor stays readable and the watch fires on each
  // iteration.
  ASSERT_TRUE(iterate_until([&] { return runs >= 2; })) << "unread data keeps the watch firing";
  watch.reset();
  const int seen = runs;
  drain();
  EXPECT_EQ(runs, seen);
  // The descriptors are closed only after the watch was reset.
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
}  // namespace velmora::glib
