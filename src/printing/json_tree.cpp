/*
 * Builds a JsonNode tree from JSON parse events, keeping every object member in order, repeated
 * keys included. TreeBuilder keeps a stack of open containers; each value event is placed by
 * slot() at the root, at the end of the innermost array, or into the member created by the latest
 * key event. parse_json_tree refuses a leading byte-order mark, feeds the text to
 * read_json_events, and returns the root only when parsing succeeded.
 */
#include "printing/json_tree.hpp"

#include <nlohmann/json.hpp>

#include "platform/json_text.hpp"

namespace {

class TreeBuilder final : public nlohmann::json_sax<nlohmann::json> {
 public:
  std::optional<JsonNode> root;

  bool null() override {
    add(JsonNode::Kind::Null);
    return true;
  }
  bool boolean(bool value) override {
    add(JsonNode::Kind::Boolean).boolean = value;
    return true;
  }
  // This event fires for integers that carry a sign, so they count as OtherNumber; only
  // number_unsigned produces an Unsigned node with a value.
  bool number_integer(number_integer_t) override {
    add(JsonNode::Kind::OtherNumber);
    return true;
  }
  bool number_unsigned(number_unsigned_t value) override {
    add(JsonNode::Kind::Unsigned).number = value;
    return true;
  }
  bool number_float(number_float_t, const string_t&) override {
    add(JsonNode::Kind::OtherNumber);
    return true;
  }
  bool string(string_t& value) override {
    add(JsonNode::Kind::String).text = std::move(value);
    return true;
  }
  // Returning false stops the parse, so binary values and parse errors both end in nullopt.
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return open(JsonNode::Kind::Object); }
  bool key(string_t& value) override {
    // The member's value is an empty placeholder, which the next value event fills through slot().
    open_.back()->members.push_back(JsonMember{std::move(value), JsonNode{}});
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(JsonNode::Kind::Array); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  // Where the next value goes: the root, the end of an array or the last key of an object.
  JsonNode* slot() {
    if (open_.empty()) {
      root.emplace();
      return &*root;
    }
    JsonNode* parent = open_.back();
    // A pointer kept on open_ stays valid because a parent's items or members vector is only
    // appended to while that parent is the innermost open container, never while a child is open.
    if (parent->kind == JsonNode::Kind::Array) return &parent->items.emplace_back();
    return &parent->members.back().value;
  }
  JsonNode& add(JsonNode::Kind kind) {
    JsonNode* node = slot();
    node->kind = kind;
    return *node;
  }
  bool open(JsonNode::Kind kind) {
    // With 128 containers already open, a 129th nested array or object is refused and the parse
    // stops.
    if (open_.size() >= JSON_MAX_DEPTH) return false;
    JsonNode* node = slot();
    node->kind = kind;
    open_.push_back(node);
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }

  std::vector<JsonNode*> open_;
};

}  // namespace

std::optional<JsonNode> parse_json_tree(std::string_view text) {
  // A byte-order mark is no JSON white space.
  if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  TreeBuilder builder;
  if (!platform::read_json_events(text, builder)) return std::nullopt;
  return std::move(builder.root);
}
