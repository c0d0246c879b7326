// The navigation handlers carried out on a fake host: what reaches the default handler,
// what the content view is asked to do, and the offline fallback and its early retry.
#include <gtest/gtest.h>

#include "shell/navigation_handlers.hpp"
#include "support/fake_host.hpp"

namespace velmora {
namespace {

using test::FakeApplication;
using test::FakeWebView;

// This is the offline page address, with the application URL percent-encoded in its url parameter.
// The fallback and the permission tests expect exactly this text.
constexpr const char* kOffline =
    "velmora://app.invalid/offline.html?url=https%3A%2F%2Fchat.example.com%2F";

// Each call builds a fresh context. A test that shares one context across handlers calls this once
// and passes the same pointer to each.
std::shared_ptr<const NavigationContext> context() {
  const auto app_url = url::parse("https://chat.example.com/");
  return make_navigation_context(*app_url, "https://chat.example.com");
}

// The view is put under label "main", replacing any earlier one. The returned reference stays
// owned by app.views.
FakeWebView& add_content_view(FakeApplication& app, std::string page = "index.html") {
  auto& slot = app.views["main"];
  slot = std::make_unique<FakeWebView>(host::ViewOptions{.label = "main", .page = std::move(page)},
                                       host::LogicalRect{});
  return *slot;
}

// The frame defaults to unknown and there is no gesture, so each call opts in to main-frame or
// input-carrying behaviour.
host::Navigation page(std::string url, host::NavigationFrame frame = host::NavigationFrame::unknown,
                      std::optional<std::uint64_t> gesture = std::nullopt) {
  return {.url = std::move(url), .frame = frame, .gesture = gesture};
}

TEST(NavigationHandlers, MainFrameRefusalsOpenTheBrowserOnlyOnceTheFrameIsKnown) {
  using enum host::NavigationFrame;
  FakeApplication app;
  FakeWebView& view = add_content_view(app);
  const auto hook = content_navigation_handler(app, context());
  // With the frame unknown, an off-origin address is allowed as a sub frame and nothing opens.
  // Once main is known, it is cancelled and handed to the browser.
  EXPECT_EQ(hook(view, page("https://other.example/")), host::NavigationDecision::allow_in_sub_frame);
  EXPECT_TRUE(app.opened.empty());
  EXPECT_EQ(hook(view, page("https://other.example/", main)), host::NavigationDecision::cancel);
  EXPECT_EQ(hook(view, page("mailto:a@b.example", main)), host::NavigationDecision::cancel);
  // tel:+1 is cancelled but never opened, because the list of opened addresses below leaves it
  // out.
  EXPECT_EQ(hook(view, page("tel:+1")), host::NavigationDecision::cancel);
  // A different port on the application's host is still allowed, going by this expectation.
  EXPECT_EQ(hook(view, page("https://chat.example.com:8443/", main)), host::NavigationDecision::allow);
  EXPECT_EQ(app.opened, (std::vector<std::string>{"https://other.example/", "mailto:a@b.example"}));

  // Only the shell shows its own pages.
  EXPECT_EQ(hook(view, page(kOffline)), host::NavigationDecision::cancel);
  // The same offline address passes only when its initiator is the shell, not the page.
  EXPECT_EQ(hook(view, {.url = kOffline, .initiator = host::NavigationInitiator::shell}),
            host::NavigationDecision::allow);

  const auto bar = title_bar_navigation_handler(context());
  // The title bar handler cancels both addresses, even the application's own, and hands nothing
  // out. The opened count stays at the earlier 2.
  EXPECT_EQ(bar(view, page("https://other.example/", main)), host::NavigationDecision::cancel);
  EXPECT_EQ(bar(view, page("https://chat.example.com/")), host::NavigationDecision::cancel);
  EXPECT_EQ(app.opened.size(), 2u);
}

// One input hands one thing to the desktop, whichever handler it reaches first: a click
// whose script opens a mail address, a pop-up and a download gets the first of them only.
TEST(NavigationHandlers, OneHandOverPerInputAcrossNavigationsPopUpsAndDownloads) {
  using enum host::NavigationFrame;
  FakeApplication app;
  FakeWebView& view = add_content_view(app);
  const auto shared = context();
  const auto navigate = content_navigation_handler(app, shared);
  const auto pop_up = new_window_handler(app, shared);
  const auto download = download_handler(shared);
  const host::Download from_embed{.url = "https://other.example/f.bin", .referrer = "https://other.example/embed"};

  // Without a gesture a frame's mail address and download open nothing.
  EXPECT_EQ(navigate(view, page("mailto:a@b.example")), host::NavigationDecision::allow_in_sub_frame);
  pop_up(view, page("https://other.example/pop"));
  EXPECT_EQ(download(view, from_embed), host::DownloadDecision::refuse);
  EXPECT_TRUE(app.opened.empty());

  // Input 1: the mail address goes, the rest of that click does not.
  EXPECT_EQ(navigate(view, page("mailto:a@b.example", unknown, 1)), host::NavigationDecision::cancel);
  // Under gesture 1 only the first mail address opens. The second, the pop-up, the main-frame page
  // and the download below are cancelled or refused, and nothing else opens.
  EXPECT_EQ(navigate(view, page("mailto:c@d.example", unknown, 1)), host::NavigationDecision::cancel);
  pop_up(view, page("https://other.example/pop", unknown, 1));
  EXPECT_EQ(navigate(view, page("https://other.example/top", main, 1)), host::NavigationDecision::cancel);
  EXPECT_EQ(download(view, {.url = from_embed.url, .referrer = from_embed.referrer, .gesture = 1}),
            host::DownloadDecision::refuse);
  EXPECT_EQ(app.opened, std::vector<std::string>{"mailto:a@b.example"});

  // Input 2: the pop-up; input 3: the download.
  pop_up(view, page("https://other.example/pop", unknown, 2));
  pop_up(view, page("https://other.example/again", unknown, 2));
  EXPECT_EQ(download(view, {.url = from_embed.url, .referrer = from_embed.referrer, .gesture = 3}),
            host::DownloadDecision::allow);
  // The download under gesture 3 is allowed once; repeating it with the same gesture is refused.
  EXPECT_EQ(download(view, {.url = from_embed.url, .referrer = from_embed.referrer, .gesture = 3}),
            host::DownloadDecision::refuse);
  EXPECT_EQ(app.opened, (std::vector<std::string>{"mailto:a@b.example", "https://other.example/pop"}));

  // The application's own downloads need no gesture; its pop-ups still load in place.
  EXPECT_EQ(download(view, {.url = "https://chat.example.com/files/a.pdf", .referrer = "https://chat.example.com/"}),
            host::DownloadDecision::allow);
  // An application-origin pop-up loads in the content view instead of opening outside.
  pop_up(view, page("https://chat.example.com/rooms"));
  EXPECT_EQ(view.navigations, std::vector<std::string>{"https://chat.example.com/rooms"});
}

TEST(NavigationHandlers, NewWindowsDownloadNavigateOrOpen) {
  FakeApplication app;
  // The download script is plain function text. The handler wraps it as "(" + script + "\n)(" +
  // JSON argument + ");", which the expected script shows.
  app.pages["download.js"] = "(({ url }) => {})";
  FakeWebView& view = add_content_view(app);
  const auto hook = new_window_handler(app, context());
  std::uint64_t input = 0;
  for (const char* url : {"https://chat.example.com/files/report.pdf", "https://chat.example.com/Files/report.pdf",
                          "https://other.example/x", "tel:+1"}) {
    // ++input gives each address its own gesture, so the one-hand-over-per-input rule suppresses
    // none of them.
    hook(view, page(url, host::NavigationFrame::unknown, ++input));
  }
  EXPECT_EQ(view.scripts,
            std::vector<std::string>{"((({ url }) => {})\n)({\"url\":\"https://chat.example.com/files/report.pdf\"});"});
  // "Files" with a capital F is navigated rather than downloaded, so the path match is
  // case-sensitive. tel:+1 ends up neither run nor opened.
  EXPECT_EQ(view.navigations, (std::vector<std::string>{"https://chat.example.com/Files/report.pdf"}));
  EXPECT_EQ(app.opened, (std::vector<std::string>{"https://other.example/x"}));

  // Without a content view there is nothing to download into or navigate.
  app.views.clear();
  FakeWebView orphan(host::ViewOptions{.label = "other"}, {});
  // With no "main" view left, the application-origin address runs no script and navigates nothing
  // on the orphan.
  hook(orphan, page("https://chat.example.com/download"));
  EXPECT_TRUE(orphan.scripts.empty());
  EXPECT_TRUE(orphan.navigations.empty());
}

TEST(NavigationHandlers, PermissionsFollowTheViewsCurrentAddress) {
  FakeApplication app;
  FakeWebView& view = add_content_view(app);
  const auto hook = permission_handler(context());
  ASSERT_TRUE(view.navigate("https://chat.example.com/room"));
  // The decision reads the view's current address. On the application's origin, camera is allowed
  // while geolocation and clipboard_read are denied.
  EXPECT_EQ(hook(view, host::PermissionKind::camera), host::PermissionDecision::allow);
  EXPECT_EQ(hook(view, host::PermissionKind::geolocation), host::PermissionDecision::deny);
  EXPECT_EQ(hook(view, host::PermissionKind::clipboard_read), host::PermissionDecision::deny);
  ASSERT_TRUE(view.navigate(kOffline));
  EXPECT_EQ(hook(view, host::PermissionKind::microphone), host::PermissionDecision::deny);
  ASSERT_TRUE(view.navigate("https://chat.example.com/room"));
  view.fail_url = "no address";
  // When the view's address cannot be read, the request is denied.
  EXPECT_EQ(hook(view, host::PermissionKind::notifications), host::PermissionDecision::deny);
}

TEST(OfflineFallback, GoesToTheOfflinePageOnlyWhenNoServerAnswered) {
  using Failure = host::NavigationCompleted::Failure;
  FakeApplication app;
  FakeWebView& view = add_content_view(app);
  const auto hook = offline_fallback_handler(context());
  ASSERT_TRUE(view.navigate("https://chat.example.com/"));
  // A 503 means a server answered, so there is no fallback. A cancelled load and a success do not
  // trigger it either.
  hook(view, {.success = false, .http_status = 503, .failure = Failure::other});
  hook(view, {.success = false, .http_status = 0, .failure = Failure::cancelled});
  hook(view, {.success = true, .http_status = 200, .failure = Failure::none});
  EXPECT_EQ(view.navigations.size(), 1u);
  // Status 0 with failure other is the one case here that sends the view to kOffline.
  hook(view, {.success = false, .http_status = 0, .failure = Failure::other});
  ASSERT_EQ(view.navigations.size(), 2u);
  EXPECT_EQ(view.navigations.back(), kOffline);
  // The offline page itself failing must not loop.
  hook(view, {.success = false, .http_status = 0, .failure = Failure::other, .url = kOffline});
  EXPECT_EQ(view.navigations.size(), 2u);
  // Its retry failing brings a fresh offline page, with a fresh countdown.
  hook(view, {.success = false, .http_status = 0, .failure = Failure::other, .url = "https://chat.example.com/"});
  ASSERT_EQ(view.navigations.size(), 3u);
  EXPECT_EQ(view.navigations.back(), kOffline);
  // Nor does a view whose address cannot be read.
  ASSERT_TRUE(view.navigate("https://chat.example.com/"));
  view.fail_url = "no address";
  hook(view, {.success = false, .http_status = 0, .failure = Failure::other});
  // Only the test's own navigate added a fourth entry. The hook added nothing once the address
  // became unreadable.
  EXPECT_EQ(view.navigations.size(), 4u);
}

TEST(OfflineFallback, NetworkReturningRetriesAtOnceButNeverCutsALoadShort) {
  FakeApplication app;
  FakeWebView& view = add_content_view(app);
  const auto shared = context();
  // Not on the offline page: nothing to retry.
  retry_offline_now(app, *shared);
  EXPECT_TRUE(view.navigations.empty());
  ASSERT_TRUE(view.navigate(kOffline));
  // While the offline page is still loading, the retry does nothing. The one navigation counted is
  // the test's own.
  view.loading = true;
  retry_offline_now(app, *shared);
  EXPECT_EQ(view.navigations.size(), 1u);
  view.loading = false;
  retry_offline_now(app, *shared);
  // Once loading ends, the retry goes to the address decoded from the offline page's url
  // parameter.
  EXPECT_EQ(view.navigations.back(), "https://chat.example.com/");
}

}  // namespace
}  // namespace velmora
