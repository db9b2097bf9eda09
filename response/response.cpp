// RPJsonResponse: the head members and the body of a response envelope.
#include "rpjson/response.h"

#include <cstdint>
#include <cstring>

#include "response/envelope_rules.h"
#include "support/json_guard.h"
#include "support/json_rules.h"

namespace {

using rpjson::Value;
using rpjson::detail::find_member;
using Allocator = rapidjson::Document::AllocatorType;

// Stores head member `name` by the integer rule; a member of another kind
// (a fraction or exponent, beyond 64 bits, a string, a literal, an object,
// an array) stores 0. False only when the member is missing.
bool store_int(const Value& head, const char* name, int* out) {
  const Value* value = find_member(head, name);
  if (value == nullptr) return false;
  if (!rpjson::detail::read_int32(*value, out)) *out = 0;
  return true;
}

// Stores head member `name` by the string rule; a member that is not a
// string stores the empty string. False only when the member is missing.
bool store_string(const Value& head, const char* name, std::string* out) {
  const Value* value = find_member(head, name);
  if (value == nullptr) return false;
  if (!rpjson::detail::read_string(*value, out)) out->clear();
  return true;
}

// Whether the string `value` keeps its bytes in the value itself (a short
// string) rather than in memory of its own. REQUIRES: value.IsString().
bool kept_in_cell(const Value& value) {
  const std::uintptr_t text = reinterpret_cast<std::uintptr_t>(value.GetString());
  const std::uintptr_t cell = reinterpret_cast<std::uintptr_t>(&value);
  return text >= cell && text < cell + sizeof(Value);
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
    case rapidjson::kArrayType: {
      // The elements' cells are copied as they stand, the way rapidjson
      // itself moves values; then each element that owns memory outside its
      // cell (a string too long to be kept in it, an array, an object) is
      // copied again on its own. Numbers, literals and short strings, most of
      // a body, cost nothing more.
      const rapidjson::SizeType size = from.Size();
      to->SetArray();
      to->Reserve(size, allocator);
      for (rapidjson::SizeType i = 0; i < size; ++i) to->PushBack(Value(), allocator);
      if (size == 0) break;
      Value* cells = to->Begin();
      const Value* source = from.Begin();
      std::memcpy(static_cast<void*>(cells), static_cast<const void*>(source),
                  size * sizeof(Value));
      for (rapidjson::SizeType i = 0; i < size; ++i) {
        const Value& element = source[i];
        if (element.IsString()) {
          if (!kept_in_cell(element)) {
            cells[i].SetString(element.GetString(), element.GetStringLength(), allocator);
          }
        } else if (element.IsArray() || element.IsObject()) {
          deep_copy(element, &cells[i], allocator);
        }
      }
      break;
    }
    case rapidjson::kStringType:
      to->SetString(from.GetString(), from.GetStringLength(), allocator);
      break;
    default:  // null, false, true, numbers: no memory of their own
      *to = Value(from, allocator);
      break;
  }
}

// Where a head member is kept.
int* head_integer_member(RPJsonResponse& response, rpjson::EnvelopeMember member) {
  switch (member) {
    case rpjson::EnvelopeMember::kType:
      return &response.type;
    case rpjson::EnvelopeMember::kFunctionid:
      return &response.functionid;
    case rpjson::EnvelopeMember::kCount:
      return &response.count;
    default:
      return &response.index;
  }
}
std::string* head_text_member(RPJsonResponse& response, rpjson::EnvelopeMember member) {
  switch (member) {
    case rpjson::EnvelopeMember::kUser:
      return &response.user;
    case rpjson::EnvelopeMember::kTimestamp:
      return &response.timestamp;
    default:
      return &response.guid;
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
  // In the envelope's order; the members before a missing one keep their
  // new values. A member of another kind stores 0 or "" and the parse goes
  // on.
  for (std::size_t m = 0; m < rpjson::detail::kHeadMemberCount; ++m) {
    const rpjson::detail::MemberRule& rule = rpjson::detail::kMemberRules[m];
    const bool found = rule.is_text
                           ? store_string(*head, rule.name, head_text_member(*this, rule.member))
                           : store_int(*head, rule.name, head_integer_member(*this, rule.member));
    if (!found) return -1;
  }

  const Value* message_body = find_member(*message, "body");
  if (message_body == nullptr) return -1;
  // The earlier body's memory stays in the pool. deep_copy sizes every array
  // once and builds each value in place, without a second parse stack.
  Value copy;
  deep_copy(*message_body, &copy, document.GetAllocator());
  body.Swap(copy);
  return 0;
}
