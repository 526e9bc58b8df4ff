// The command bridge in the real engine: who may call, what reaches the dispatcher, and how
// every call is answered.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <thread>

#include "demo_service.hpp"
#include "shell/page_script.hpp"
#include "webview_harness.hpp"

namespace {

using namespace webview_test;

// Starts a call in the page and waits for how its promise settled:
// {"value": ...} or {"error": ...}, as JSON.
nlohmann::json settle_json(const std::string& label, const std::string& promise_expr);

std::string settle(const std::string& label, const std::string& promise_expr) {
  static int next_id = 0;
  const std::string id = std::to_string(++next_id);
  auto started = eval(label, "(() => { window.out = window.out || {}; Promise.resolve().then(() => " + promise_expr +
                                 ").then(v => { out[" + id + "] = {value: v}; }, e => { out[" + id +
                                 "] = {error: e}; }); return null; })()");
  if (!started) return "not started: " + started.error();
  std::string last;
  pump_until([&] {
    auto value = eval(label, "window.out[" + id + "] === undefined ? null : window.out[" + id + "]");
    last = value ? *value : value.error();
    return last != "null";
  });
  return last;
}

nlohmann::json settle_json(const std::string& label, const std::string& promise_expr) {
  auto text = settle(label, promise_expr);
  auto value = nlohmann::json::parse(text, nullptr, false);
  return value.is_discarded() ? nlohmann::json("unparsable: " + text) : value;
}

// A direct post on the channel, as a page without the page API would make it; the answer is
// the bridge's raw answer text, parsed.
nlohmann::json post_directly(const std::string& label, const std::string& message_expr) {
  return settle_json(label, "window.webkit.messageHandlers.bv.postMessage(" + message_expr + ").then(t => JSON.parse(t))");
}

// The bridge key of this run, from the tests' own page script in a local page of `label`.
std::string learn_bridge_key(const std::string& label) {
  const auto learnt = settle_json(label, "Promise.resolve(window.__bvTestKey)");
  const auto key = learnt.value("value", nlohmann::json());
  EXPECT_TRUE(key.is_string()) << learnt;
  // It is the real one: a direct post with it from the local page gets through.
  EXPECT_EQ(post_directly(label, "JSON.stringify({key: " + key.dump() + R"(, cmd: "echo", args: {k: 1}}))"),
            nlohmann::json::parse(R"({"value":{"ok":true,"value":{"k":1}}})"));
  return key.is_string() ? key.get<std::string>() : std::string();
}

// A page that the app scheme did not serve: every message is refused, naming the command when
// there is one, even with this run's own key, and nothing reaches the dispatcher.
void expect_refused_by_name(const std::string& label, const std::string& key) {
  struct Case {
    std::string message;
    const char* answer;
  };
  const Case cases[] = {
      {"JSON.stringify({key: " + nlohmann::json(key).dump() + R"(, cmd: "echo", args: {}}))",
       R"({"value":{"error":"command echo not allowed","ok":false}})"},
      {R"(JSON.stringify({key: "0123456789abcdef0123456789abcdef", cmd: "login", args: {email: "a", password: "b"}}))",
       R"({"value":{"error":"command login not allowed","ok":false}})"},
      {R"(JSON.stringify({cmd: "__app_version"}))", R"({"value":{"error":"command __app_version not allowed","ok":false}})"},
      {R"(({cmd: "start", args: {}}))", R"({"value":{"error":"command start not allowed","ok":false}})"},
      {R"("garbage")", R"({"value":{"error":"command not allowed","ok":false}})"},
  };
  {
    std::lock_guard lock(harness().mutex);
    harness().calls.clear();
  }
  for (const auto& c : cases) EXPECT_EQ(post_directly(label, c.message), nlohmann::json::parse(c.answer)) << c.message;
  EXPECT_TRUE(harness().calls_copy().empty());
}

class Bridge : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!harness().app->has_window("main")) open_window(window_spec("main", "index.html"));
  }
  void SetUp() override { harness().forget(); }
};

TEST_F(Bridge, LocalPageCallReachesTheDispatcherWithItsWindowAndGetsTheAnswer) {
  EXPECT_EQ(settle_json("main", R"(bvApp.invoke("echo", {a: 1, b: "x"}))"), nlohmann::json::parse(R"({"value":{"a":1,"b":"x"}})"));
  auto calls = harness().calls_copy();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].command, "echo");
  EXPECT_EQ(calls[0].args, nlohmann::json({{"a", 1}, {"b", "x"}}));
  EXPECT_EQ(calls[0].window, "main");
}

TEST_F(Bridge, EveryCallSettlesOnceWithTheAnswerOrAPlainErrorText) {
  struct Case {
    const char* call;
    const char* settled;
  };
  const Case cases[] = {
      {R"(bvApp.invoke("fail", {}))", R"({"error":"boom"})"},
      {R"(bvApp.invoke("nope", {}))", R"({"error":"command nope not found"})"},
      {R"(bvApp.invoke("later", {n: 2}))", R"({"value":{"n":2}})"},  // answered from another thread
      {R"(bvApp.invoke("drop", {}))", R"({"error":"the command ended without an answer"})"},
      {R"(bvApp.invoke("twice", {}))", R"({"value":"first"})"},  // the first answer wins
      {R"(bvApp.invoke("echo"))", R"({"value":{}})"},            // arguments default to none
      {R"(bvApp.invoke("echo", 5))", R"({"error":"invalid arguments for command echo: not an object"})"},
      {R"(bvApp.invoke("echo", null))", R"({"error":"invalid arguments for command echo: not an object"})"},
      {R"(bvApp.invoke("", {}))", R"({"error":"command  not found"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(settle_json("main", c.call), nlohmann::json::parse(c.settled)) << c.call;
}

TEST_F(Bridge, ArgumentsThatCannotBeWrittenAsJsonRejectWithoutReachingTheDispatcher) {
  auto settled = settle("main", R"((() => { const a = {}; a.self = a; return bvApp.invoke("echo", a); })())");
  EXPECT_EQ(settled.rfind(R"({"error":")", 0), 0u) << settled;
  EXPECT_TRUE(harness().calls_copy().empty());
}

TEST_F(Bridge, VersionIsAnsweredByTheBridgeItself) {
  EXPECT_EQ(settle("main", "bvApp.getVersion()"), std::string(R"({"value":")") + TEST_VERSION + "\"}");
  EXPECT_TRUE(harness().calls_copy().empty());
}

TEST_F(Bridge, MessagesThatBypassThePageApiAreRefused) {
  struct Case {
    const char* message;
    const char* answer;
  };
  const Case cases[] = {
      {R"("{not json")", R"({"value":{"error":"malformed command message","ok":false}})"},
      {"42", R"({"value":{"error":"malformed command message","ok":false}})"},
      {R"(JSON.stringify({key: "0123456789abcdef0123456789abcdef", cmd: "echo", args: {}}))",
       R"({"value":{"error":"command echo not allowed: the call did not come through the page API","ok":false}})"},
      {R"(JSON.stringify({cmd: "echo", args: {}}))",
       R"({"value":{"error":"command echo not allowed: the call did not come through the page API","ok":false}})"},
  };
  for (const auto& c : cases) EXPECT_EQ(post_directly("main", c.message), nlohmann::json::parse(c.answer)) << c.message;
  EXPECT_TRUE(harness().calls_copy().empty());
}

TEST_F(Bridge, PageCodeCannotReadTheKeyOffACall) {
  const auto seen = settle_json("main", R"(new Promise(resolve => {
    const keys = [];
    Object.defineProperty(Object.prototype, "toJSON", {configurable: true, value() {
      if (typeof this.key === "string") keys.push(this.key);
      return this;
    }});
    bvApp.invoke("echo", {a: 1}).then(() => { delete Object.prototype.toJSON; resolve(keys.length); });
  }))");
  EXPECT_EQ(seen, nlohmann::json::parse(R"({"value":0})"));
}

TEST_F(Bridge, LocalPagesRunUnderTheServedPolicyAndKeepThePageApi) {
  // The policy forbids inline scripts; the page API is installed by the engine, not the page.
  EXPECT_EQ(*eval("main", "typeof window.inlineRan"), "\"undefined\"");
  EXPECT_EQ(*eval("main", "typeof bvApp.invoke"), "\"function\"");
  open_window(window_spec("nocsp", "nocsp.html"));
  EXPECT_EQ(*eval("nocsp", "typeof window.inlineRan"), "\"boolean\"");
}

TEST_F(Bridge, LocalStorageWorksOnLocalPages) {
  EXPECT_EQ(*eval("main", R"((() => { localStorage.setItem("bv_lang", "en"); return localStorage.getItem("bv_lang"); })())"),
            "\"en\"");
}

// A page on any other scheme: plain http on the loopback stands for the service's pages.
class RemotePage : public Bridge {
 protected:
  static void SetUpTestSuite() {
    server_ = std::make_unique<httplib::Server>();
    server_->Get("/", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"(<!doctype html><html><body><p>remote</p>
<iframe src="belvora://localhost/nocsp.html"></iframe><iframe src="/frame"></iframe></body></html>)",
                      "text/html");
    });
    server_->Get("/frame", [](const httplib::Request&, httplib::Response& res) {
      frame_served_ = true;
      res.set_content("<p>frame</p>", "text/html");
    });
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([] { server_->listen_after_bind(); });
    open_window(window_spec("remote", "index.html"));
    key_ = learn_bridge_key("remote");
    harness().forget();
    ASSERT_TRUE(harness().app->navigate("remote", "http://127.0.0.1:" + std::to_string(port_) + "/"));
    ASSERT_EQ(wait_for_js("remote", "document.body && document.body.textContent.trim().startsWith('remote') && document.readyState",
                          "\"complete\""),
              "\"complete\"");
  }
  static void TearDownTestSuite() {
    server_->stop();
    thread_.join();
    server_.reset();
  }
  void SetUp() override { harness().calls.clear(); }

  static inline std::string key_;
  static inline std::unique_ptr<httplib::Server> server_;
  static inline std::thread thread_;
  static inline int port_ = 0;
  static inline std::atomic<bool> frame_served_{false};
};

TEST_F(RemotePage, GetsNoPageApi) {
  EXPECT_EQ(*eval("remote", "typeof window.bvApp"), "\"undefined\"");
  EXPECT_EQ(*eval("remote", "typeof window.__bvIpc"), "\"undefined\"");
}

TEST_F(RemotePage, CommandsAreRefusedByNameAndNeverReachTheDispatcher) { expect_refused_by_name("remote", key_); }

TEST_F(RemotePage, CannotFrameLocalPages) {
  ASSERT_TRUE(pump_until([] { return frame_served_.load(); }));
  pump_briefly();
  std::lock_guard lock(harness().mutex);
  for (const auto& path : harness().served_paths) EXPECT_NE(path, "/nocsp.html");
}

// The main window as the program sets it up, with its page script and a navigation handler, on
// a service page over https (the demo service, whose authority the web views trust).
class ServicePageInMain : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (harness().app->has_window("main")) close_window("main");
    service_ = std::make_unique<demo::DemoService>(harness().demo_cert_dir);
    auto started = service_->start(0);
    ASSERT_TRUE(started) << started.error();
    auto spec = window_spec("main", "index.html");
    spec.page_script = main_page_script();
    spec.on_navigation = [](const std::string& url) {
      std::lock_guard lock(harness().mutex);
      asked_.push_back(url);
      return true;
    };
    open_window(spec);
    key_ = learn_bridge_key("main");
    page_ = service_->base_url() + "/desktop/login-needed";
    ASSERT_TRUE(harness().app->navigate("main", page_));
    const std::string loaded = nlohmann::json(page_ + " complete").dump();
    ASSERT_EQ(wait_for_js("main", "location.href + ' ' + document.readyState", loaded), loaded);
  }
  static void TearDownTestSuite() {
    // Later suites make a plain main window of their own.
    if (harness().app->has_window("main")) close_window("main");
    service_.reset();
  }

  static inline std::unique_ptr<demo::DemoService> service_;
  static inline std::string key_;
  static inline std::string page_;
  static inline std::vector<std::string> asked_;  // under the harness's mutex
};

TEST_F(ServicePageInMain, CommandsAreRefusedByNameAndNeverReachTheDispatcher) {
  {
    std::lock_guard lock(harness().mutex);
    EXPECT_NE(std::find(asked_.begin(), asked_.end(), page_), asked_.end()) << "the navigation handler was not asked";
  }
  // The page script ran; the page API did not come along.
  EXPECT_EQ(*eval("main", "[window.__bvDeskQ, typeof window.bvApp, typeof window.__bvIpc]"), R"([1,"undefined","undefined"])");
  expect_refused_by_name("main", key_);
}

}  // namespace
