// RPJsonResponse: the head members and the body of a response envelope.
#include "rpjson/response.h"

#include "response/json_rules.h"
#include "support/json_guard.h"

namespace {

using rpjson::Value;
using Allocator = rapidjson::Document::AllocatorType;

// The first member `name` of `object`, or null. REQUIRES: object.IsObject().
const Value* find_member(const Value& object, const char* name) {
  const Value::ConstMemberIterator it = object.FindMember(name);
  return it == object.MemberEnd() ? nullptr : &it->value;
}

// Stores head member `name` by the integer rule; false when it is missing
// or not an integer, which the envelope treats alike.
bool store_int(const Value& head, const char* name, int* out) {
  const Value* value = find_member(head, name);
  return value != nullptr && rpjson::detail::read_int32(*value, out);
}

// Stores head member `name` by the string rule; false when it is missing or
// not a string.
bool store_string(const Value& head, const char* name, std::string* out) {
  const Value* value = find_member(head, name);
  return value != nullptr && rpjson::detail::read_string(*value, out);
}

// A deep copy of `from` into `allocator`, every string copied, constant
// string references included, so that the copy depends on nothing else.
void deep_copy(const Value& from, Value* to, Allocator& allocator) {
  switch (from.GetType()) {
    case rapidjson::kObjectType:
      to->SetObject();
      for (Value::ConstMemberIterator m = from.MemberBegin(); m != from.MemberEnd(); ++m) {
        if (!m->name.IsString()) continue;
        Value name(m->name.GetString(), m->name.GetStringLength(), allocator);
        Value value;
        deep_copy(m->value, &value, allocator);
        to->AddMember(name, value, allocator);
      }
      break;
    case rapidjson::kArrayType:
      to->SetArray();
      to->Reserve(from.Size(), allocator);
      for (Value::ConstValueIterator e = from.Begin(); e != from.End(); ++e) {
        Value value;
        deep_copy(*e, &value, allocator);
        to->PushBack(value, allocator);
      }
      break;
    case rapidjson::kStringType:
      to->SetString(from.GetString(), from.GetStringLength(), allocator);
      break;
    default:  // null, false, true, numbers: no memory of their own
      *to = Value(from, allocator);
      break;
  }
}

}  // namespace

RPJsonResponse::RPJsonResponse() : index(-1), count(0), functionid(-1), type(0) {}

RPJsonResponse::RPJsonResponse(const RPJsonResponse& other)
    : user(other.user),
      timestamp(other.timestamp),
      guid(other.guid),
      index(other.index),
      count(other.count),
      functionid(other.functionid),
      type(other.type) {
  // `document` starts empty with a pool of its own; the other object's
  // parsed text is not copied, and a body that is not an object neither.
  if (other.body.IsObject()) {
    Value copy;
    deep_copy(other.body, &copy, document.GetAllocator());
    body.Swap(copy);
  }
}

RPJsonResponse::~RPJsonResponse() = default;

int RPJsonResponse::ParseJson(std::string& text) {
  // A text that does not parse (or is beyond the guard's bounds) leaves
  // `document` and every member as they were.
  if (!rpjson::detail::guarded_parse(document, text.c_str())) return -1;

  // Valid JSON that is not an envelope is not an error.
  const Value& root = document;
  if (!root.IsObject()) return 0;
  const Value* message = find_member(root, "message");
  if (message == nullptr || !message->IsObject()) return 0;

  const Value* head = find_member(*message, "head");
  if (head == nullptr || !head->IsObject()) return -1;
  // In this order; the members before a missing one keep their new values.
  if (!store_int(*head, "type", &type) || !store_int(*head, "functionid", &functionid) ||
      !store_string(*head, "user", &user) || !store_string(*head, "timestamp", &timestamp) ||
      !store_int(*head, "count", &count) || !store_int(*head, "index", &index) ||
      !store_string(*head, "guid", &guid)) {
    return -1;
  }

  const Value* message_body = find_member(*message, "body");
  if (message_body == nullptr) return -1;
  // Parsed strings are always copied into the pool, so rapidjson's own deep
  // copy is complete here. The earlier body's memory stays in the pool.
  Value copy(*message_body, document.GetAllocator());
  body.Swap(copy);
  return 0;
}
