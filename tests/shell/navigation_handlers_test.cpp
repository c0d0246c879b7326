// The navigation handlers carried out on a fake host: what reaches the default handler,
// what the content view is asked to do, and the offline fallback and its early retry.
#include <gtest/gtest.h>

#include "shell/navigation_handlers.hpp"
#include "support/fake_host.hpp"

namespace velmora {
namespace {

using test::FakeApplication;
using test::FakeWebView;

constexpr const char* kOffline =
    "velmora://app.invalid/offline.html?url=https%3A%2F%2Fchat.example.com%2F";

std::shared_ptr<const NavigationContext> context() {
  const auto app_url = url::parse("https://chat.example.com/");
  return make_navigation_context(*app_url, "https://chat.example.com");
}

FakeWebView& add_content_view(FakeApplication& app, std::string page = "index.html") {
  auto& slot = app.views["main"];
  slot = std::make_unique<FakeWebView>(host::ViewOptions{.label = "main", .page = std::move(page)},
                                       host::LogicalRect{});
  return *slot;
}

TEST(NavigationHandlers, MainFrameRefusalsOpenTheBrowserOnlyOnceTheFrameIsKnown) {
  FakeApplication app;
  FakeWebView& view = add_content_view(app);
  const auto hook = content_navigation_handler(app, context());
  EXPECT_EQ(hook(view, "https://other.example/", host::NavigationFrame::unknown),
            host::NavigationDecision::allow_in_sub_frame);
  EXPECT_TRUE(app.opened.empty());
  EXPECT_EQ(hook(view, "https://other.example/", host::NavigationFrame::main), host::NavigationDecision::cancel);
  EXPECT_EQ(hook(view, "mailto:a@b.example", host::NavigationFrame::unknown), host::NavigationDecision::cancel);
  EXPECT_EQ(hook(view, "tel:+1", host::NavigationFrame::unknown), host::NavigationDecision::cancel);
  EXPECT_EQ(hook(view, "https://chat.example.com:8443/", host::NavigationFrame::main), host::NavigationDecision::allow);
  EXPECT_EQ(app.opened, (std::vector<std::string>{"https://other.example/", "mailto:a@b.example"}));

  const auto bar = title_bar_navigation_handler(context());
  EXPECT_EQ(bar(view, "https://other.example/", host::NavigationFrame::main), host::NavigationDecision::cancel);
  EXPECT_EQ(bar(view, "https://chat.example.com/", host::NavigationFrame::unknown), host::NavigationDecision::cancel);
  EXPECT_EQ(app.opened.size(), 2u);
}

TEST(NavigationHandlers, NewWindowsDownloadNavigateOrOpen) {
  FakeApplication app;
  app.pages["download.js"] = "(({ url }) => {})";
  FakeWebView& view = add_content_view(app);
  const auto hook = new_window_handler(app, context());
  hook(view, "https://chat.example.com/files/report.pdf");
  hook(view, "https://chat.example.com/Files/report.pdf");
  hook(view, "https://other.example/x");
  hook(view, "tel:+1");
  EXPECT_EQ(view.scripts,
            std::vector<std::string>{"((({ url }) => {})\n)({\"url\":\"https://chat.example.com/files/report.pdf\"});"});
  EXPECT_EQ(view.navigations, (std::vector<std::string>{"https://chat.example.com/Files/report.pdf"}));
  EXPECT_EQ(app.opened, (std::vector<std::string>{"https://other.example/x"}));

  // Without a content view there is nothing to download into or navigate.
  app.views.clear();
  FakeWebView orphan(host::ViewOptions{.label = "other"}, {});
  hook(orphan, "https://chat.example.com/download");
  EXPECT_TRUE(orphan.scripts.empty());
  EXPECT_TRUE(orphan.navigations.empty());
}

TEST(NavigationHandlers, PermissionsFollowTheViewsCurrentAddress) {
  FakeApplication app;
  FakeWebView& view = add_content_view(app);
  const auto hook = permission_handler(context());
  ASSERT_TRUE(view.navigate("https://chat.example.com/room"));
  EXPECT_EQ(hook(view, host::PermissionKind::camera), host::PermissionDecision::allow);
  EXPECT_EQ(hook(view, host::PermissionKind::geolocation), host::PermissionDecision::deny);
  EXPECT_EQ(hook(view, host::PermissionKind::clipboard_read), host::PermissionDecision::deny);
  ASSERT_TRUE(view.navigate(kOffline));
  EXPECT_EQ(hook(view, host::PermissionKind::microphone), host::PermissionDecision::deny);
  ASSERT_TRUE(view.navigate("https://chat.example.com/room"));
  view.fail_url = "no address";
  EXPECT_EQ(hook(view, host::PermissionKind::notifications), host::PermissionDecision::deny);
}

TEST(OfflineFallback, GoesToTheOfflinePageOnlyWhenNoServerAnswered) {
  using Failure = host::NavigationCompleted::Failure;
  FakeApplication app;
  FakeWebView& view = add_content_view(app);
  const auto hook = offline_fallback_handler(context());
  ASSERT_TRUE(view.navigate("https://chat.example.com/"));
  hook(view, {.success = false, .http_status = 503, .failure = Failure::other});
  hook(view, {.success = false, .http_status = 0, .failure = Failure::cancelled});
  hook(view, {.success = true, .http_status = 200, .failure = Failure::none});
  EXPECT_EQ(view.navigations.size(), 1u);
  hook(view, {.success = false, .http_status = 0, .failure = Failure::other});
  ASSERT_EQ(view.navigations.size(), 2u);
  EXPECT_EQ(view.navigations.back(), kOffline);
  // The offline page itself failing must not loop.
  hook(view, {.success = false, .http_status = 0, .failure = Failure::other});
  EXPECT_EQ(view.navigations.size(), 2u);
  // Nor does a view whose address cannot be read.
  ASSERT_TRUE(view.navigate("https://chat.example.com/"));
  view.fail_url = "no address";
  hook(view, {.success = false, .http_status = 0, .failure = Failure::other});
  EXPECT_EQ(view.navigations.size(), 3u);
}

TEST(OfflineFallback, NetworkReturningRetriesAtOnceButNeverCutsALoadShort) {
  FakeApplication app;
  FakeWebView& view = add_content_view(app);
  const auto shared = context();
  // Not on the offline page: nothing to retry.
  retry_offline_now(app, *shared);
  EXPECT_TRUE(view.navigations.empty());
  ASSERT_TRUE(view.navigate(kOffline));
  view.loading = true;
  retry_offline_now(app, *shared);
  EXPECT_EQ(view.navigations.size(), 1u);
  view.loading = false;
  retry_offline_now(app, *shared);
  EXPECT_EQ(view.navigations.back(), "https://chat.example.com/");
}

}  // namespace
}  // namespace velmora
