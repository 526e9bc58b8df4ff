/*
 * Connects a web view's script-message channel to the program's dispatcher. attach_command_bridge
 * hangs on_message on the content manager with a heap BridgeLink. on_message wraps WebKit's reply
 * in a shared PendingAnswer and has judge_bridge_message rule on the text, using the page's
 * current address and this run's key. It then rejects, answers the version, or calls
 * settings.invoke through dispatch. A Reply may be used from any thread, and PendingAnswer sends
 * only the first answer.
 */
#include "platform/gtk/command_bridge.hpp"

#include <exception>
#include <utility>
#include <variant>

#include "platform/gtk/bridge_message.hpp"
#include "platform/gtk/gobject_ptr.hpp"
#include "platform/gtk/ui_thread.hpp"

namespace platform::gtk {

namespace {

// Must match the detail of the signal name connected in attach_command_bridge.
constexpr const char* CHANNEL = "bv";

// Handed to every on_message call; the page is held weakly so the bridge does not keep it alive.
struct BridgeLink {
  const BridgeSettings* settings;
  std::weak_ptr<BridgePage> page;
};

// The page's pending promise. Lives on the UI thread; answered at most once.
class PendingAnswer {
 public:
  // Takes its own references on the reply and the context, so both outlive the signal handler
  // while a command runs elsewhere.
  PendingAnswer(WebKitScriptMessageReply* reply, JSCContext* context, std::weak_ptr<BridgePage> page)
      : reply_(webkit_script_message_reply_ref(reply)), context_(GObjectPtr<JSCContext>::ref(context)), page_(std::move(page)) {}
  PendingAnswer(const PendingAnswer&) = delete;
  PendingAnswer& operator=(const PendingAnswer&) = delete;
  ~PendingAnswer() {
    // WebKit objects belong to the UI thread; when the loop has ended, leaving them is harmless.
    if (!on_ui_thread()) {
      (void)context_.release();
      return;
    }
    webkit_script_message_reply_unref(reply_);
  }

  void send(bool ok, const nlohmann::ordered_json& value) {
    // sent_ is set before any check, so a later answer is ignored even when this one was dropped
    // for a closed page.
    if (std::exchange(sent_, true)) return;
    auto page = page_.lock();
    if (!page || page->closed()) return;  // the page is gone; nobody waits for this answer
    std::string text = bridge_answer(ok, value);
    // The page gets the answer as one string, made in the script context of the message it posted.
    auto answer = GObjectPtr<JSCValue>::adopt(jsc_value_new_string(context_.get(), text.c_str()));
    webkit_script_message_reply_return_value(reply_, answer.get());
  }

 private:
  WebKitScriptMessageReply* reply_;
  GObjectPtr<JSCContext> context_;
  std::weak_ptr<BridgePage> page_;
  bool sent_ = false;
};

Reply reply_for(std::shared_ptr<PendingAnswer> pending) {
  return Reply([pending = std::move(pending)](bool ok, const nlohmann::ordered_json& value) {
    if (on_ui_thread()) {
      pending->send(ok, value);
      return;
    }
    // The posted task copies ok and value and shares pending, since the caller's value may be gone
    // before the task runs.
    post_to_ui([pending, ok, value] { pending->send(ok, value); });
  });
}

// Strings are read as bytes and objects as their JSON text; any other value gives empty text to
// the judge.
std::string message_text(JSCValue* value) {
  if (jsc_value_is_string(value)) {
    // Read with its length: a NUL inside must reach the reader, not end the text early.
    std::unique_ptr<GBytes, decltype(&g_bytes_unref)> bytes(jsc_value_to_string_as_bytes(value), g_bytes_unref);
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
    return data ? std::string(data, size) : std::string{};
  }
  if (jsc_value_is_object(value)) {
    GCharPtr json(jsc_value_to_json(value, 0));
    if (json) return json.get();
  }
  return {};
}

// The name is copied first so the rejections can still quote it, whatever the handler does with
// the invocation. An empty invoke or a false return means not found, and a throw becomes a
// rejection; if the handler had already answered, PendingAnswer drops the second answer.
void dispatch(const BridgeSettings& settings, const BridgePage& page, BridgeCommand command, Reply reply) {
  Invocation invocation{std::move(command.name), std::move(command.args), page.label(), std::move(reply)};
  const std::string name = invocation.command;
  bool handled = false;
  try {
    handled = settings.invoke && settings.invoke(invocation);
  } catch (const std::exception& e) {
    invocation.reply.reject(std::string("command ") + name + " failed: " + e.what());
    return;
  }
  if (!handled) invocation.reply.reject("command " + name + " not found");
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* raw_reply, gpointer data) {
  const auto& link = *static_cast<BridgeLink*>(data);
  auto page = link.page.lock();
  // A gone or closed page gives an empty address, which is_app_scheme_uri refuses, so the dispatch
  // branch below only runs with a live page.
  const std::string uri = page && !page->closed() ? page->document_uri() : std::string{};

  auto pending = std::make_shared<PendingAnswer>(raw_reply, jsc_value_get_context(value), link.page);
  Reply reply = reply_for(pending);

  auto verdict = judge_bridge_message(uri, message_text(value), link.settings->key);
  if (auto* refusal = std::get_if<BridgeRefusal>(&verdict)) {
    reply.reject(refusal->error);
  } else if (std::holds_alternative<BridgeVersionQuery>(verdict)) {
    reply.resolve(link.settings->version);
  } else {
    dispatch(*link.settings, *page, std::move(std::get<BridgeCommand>(verdict)), std::move(reply));
  }
  // TRUE tells WebKit the message is taken and will be answered through the reply.
  return TRUE;
}

}  // namespace

void attach_command_bridge(WebKitUserContentManager* content, const BridgeSettings& settings,
                           std::weak_ptr<BridgePage> page) {
  webkit_user_content_manager_register_script_message_handler_with_reply(content, CHANNEL, nullptr);
  // Freed by the destroy notify once this signal connection goes away.
  auto* link = new BridgeLink{&settings, std::move(page)};
  g_signal_connect_data(content, "script-message-with-reply-received::bv", G_CALLBACK(on_message), link,
                        [](gpointer data, GClosure*) { delete static_cast<BridgeLink*>(data); }, GConnectFlags{});
}

}  // namespace platform::gtk
