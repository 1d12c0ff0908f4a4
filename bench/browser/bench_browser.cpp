// An agent's round on a page of 500 controls (snapshot, scroll, box model, a click, reading the
// click count) through the browser service and vesk-browser-host, against the same calls and
// rendering sent straight to a second Chromium over its own pipe, in the same run.
//
//   ratio browser_round_trip: <service time / direct time>   (goal at most 1.3)
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/best_of.hpp"
#include "core/json/json.hpp"
#include "desktop/browser/browser_service.hpp"
#include "desktop/browser/element_refs.hpp"
#include "desktop/browser/engine_files.hpp"
#include "desktop/browser/page_snapshot.hpp"
#include "desktop/browser/testing/chromium_pipe.hpp"
#include "testing/temp_dir.hpp"

namespace {

namespace browser = vesk::desktop::browser;
namespace command = vesk::browser_protocol::command;
namespace json = vesk::core::json;
using namespace std::chrono_literals;

constexpr int kRounds = 200;
constexpr int kControls = 500;
constexpr int kTarget = 250;  // the control each round scrolls to and clicks

std::string page_html() {
  std::string html = "<!doctype html><title>Controls</title><script>let clicks = 0;</script><main>";
  for (int i = 0; i < kControls; ++i) {
    html += "<button onclick='clicks++'>Control " + std::to_string(i) + "</button>";
    if (i % 10 == 9) html += "<br>";
  }
  return html + "</main>";
}

json::Value node_params(int64_t node) {
  return json::Value(json::Object{{"backendNodeId", json::Value(static_cast<long long>(node))}});
}

json::Value mouse(const char* type, double x, double y) {
  json::Object event{{"type", type}, {"x", x}, {"y", y}};
  if (std::string_view(type) != "mouseMoved") {
    event.set("button", "left");
    event.set("clickCount", 1);
  }
  return json::Value(std::move(event));
}

// The centre of a content quad of DOM.getBoxModel.
std::pair<double, double> centre(const json::Value& model) {
  const auto& quad = model.get("model")->get("content")->as_array();
  double x = 0, y = 0;
  for (std::size_t i = 0; i < 8; i += 2) {
    x += quad[i].number_as_f64() / 4;
    y += quad[i + 1].number_as_f64() / 4;
  }
  return {x, y};
}

// One round over any DevTools caller and any sender of the three mouse messages; answers the
// page's click count.
template <class Call, class Mouse>
uint64_t round(Call call, Mouse send_mouse, browser::ElementRefs& refs) {
  const json::Value tree = call("Accessibility.getFullAXTree", json::Value(json::Object{}));
  std::string snapshot;
  {
    std::lock_guard guard(refs.mutex);
    snapshot = browser::cut_snapshot(tree, refs, false);
  }
  int64_t node = 0;
  {
    std::lock_guard guard(refs.mutex);
    node = refs.by_number.at(static_cast<uint32_t>(kTarget + 1));
  }
  call("DOM.scrollIntoViewIfNeeded", node_params(node));
  const auto [x, y] = centre(call("DOM.getBoxModel", node_params(node)));
  send_mouse(x, y);
  const json::Value count = call("Runtime.evaluate", json::parse(R"({"expression":"clicks"})"));
  return count.get("result")->get("value")->as_u64();
}

}  // namespace

int main() {
  vesk::testing::TempDir dir;
  const std::filesystem::path home = dir.path() / "home";
  const auto current = browser::engine_current_dir(home);
  std::filesystem::create_directories(current);
  std::filesystem::create_directories(dir.path() / "run");
  {
    std::FILE* info = std::fopen((current / browser::kEngineInfoName).c_str(), "w");
    std::fputs(R"({"version":"1","protocol":3})", info);
    std::fclose(info);
  }
  std::filesystem::copy_file(VESK_BROWSER_HOST, browser::host_program_path(home));
  const std::string url = browser::testing::data_url(page_html());

  // Through the service and its host.
  auto service = browser::BrowserService::create({home, dir.path() / "run", nullptr, nullptr});
  const uint32_t page = service->agent_page(browser::page_owner::Workspace{"/bench"});
  const uint32_t since = service->load_count(page);
  service->send_page_command(page, command::Navigate{url});
  service->wait_for_load(page, since, 30s);
  browser::ElementRefs service_refs;
  const auto service_call = [&](const std::string& method, json::Value params) {
    return service->cdp_call(page, method, std::move(params), 10s);
  };
  const auto service_mouse = [&](double x, double y) {
    const auto ix = static_cast<int32_t>(x), iy = static_cast<int32_t>(y);
    service->send_page_command(page, command::MouseMove{ix, iy, 0, false});
    service->send_page_command(
        page, command::MouseClick{ix, iy, vesk::browser_protocol::MouseButton::Left, true, 1, 0});
    service->send_page_command(
        page, command::MouseClick{ix, iy, vesk::browser_protocol::MouseButton::Left, false, 1, 0});
  };

  // Straight to a second Chromium, at the host's view size.
  browser::testing::Chromium chromium(dir.path() / "direct-profile");
  const json::Value target =
      chromium.call("Target.createTarget", json::Object{{"url", "about:blank"}});
  const std::string session =
      chromium
          .call("Target.attachToTarget",
                json::Object{{"targetId", *target.get("targetId")}, {"flatten", true}})
          .get("sessionId")
          ->as_string();
  chromium.call(
      "Emulation.setDeviceMetricsOverride",
      json::Object{{"width", 1280}, {"height", 800}, {"deviceScaleFactor", 1}, {"mobile", false}},
      session);
  chromium.call("Page.enable", json::Object{}, session);
  chromium.call("Page.navigate", json::Object{{"url", url}}, session);
  const auto direct_call = [&](const std::string& method, json::Value params) {
    return chromium.call(method, std::move(params), session);
  };
  while (direct_call("Runtime.evaluate",
                     json::parse(R"({"expression":"document.readyState","returnByValue":true})"))
             .get("result")
             ->get("value")
             ->as_string() != "complete") {
  }
  browser::ElementRefs direct_refs;
  const auto direct_mouse = [&](double x, double y) {
    const double ix = static_cast<int32_t>(x), iy = static_cast<int32_t>(y);
    direct_call("Input.dispatchMouseEvent", mouse("mouseMoved", ix, iy));
    direct_call("Input.dispatchMouseEvent", mouse("mousePressed", ix, iy));
    direct_call("Input.dispatchMouseEvent", mouse("mouseReleased", ix, iy));
  };

  uint64_t service_clicks = 0, direct_clicks = 0;
  const auto rounds = [&](auto call, auto send_mouse, browser::ElementRefs& refs,
                          uint64_t& clicks) {
    for (int i = 0; i < kRounds; ++i) clicks = round(call, send_mouse, refs);
  };
  // Warm both, then alternate, keeping each side's best.
  rounds(service_call, service_mouse, service_refs, service_clicks);
  rounds(direct_call, direct_mouse, direct_refs, direct_clicks);
  double through = 1e30, direct = 1e30;
  for (int i = 0; i < 3; ++i) {
    through = std::min(through, vesk::bench::best_of(1, [&] {
                         rounds(service_call, service_mouse, service_refs, service_clicks);
                       }));
    direct = std::min(direct, vesk::bench::best_of(1, [&] {
                        rounds(direct_call, direct_mouse, direct_refs, direct_clicks);
                      }));
  }
  service->close_browser();
  if (service_clicks != direct_clicks) {
    std::fprintf(stderr, "the clicks differ: %llu through the service, %llu direct\n",
                 static_cast<unsigned long long>(service_clicks),
                 static_cast<unsigned long long>(direct_clicks));
    return 1;
  }
  std::printf("service: %.1f ms a round, direct: %.1f ms a round\n", through * 1000 / kRounds,
              direct * 1000 / kRounds);
  std::printf("ratio browser_round_trip: %.3f\n", through / direct);
  return 0;
}
