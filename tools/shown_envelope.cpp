#include "shown_envelope.h"

#include <cmath>

#include "decode_diagnosis.h"
#include "text.h"

namespace rpjson::tool {

std::string ShownEnvelope::text(std::string_view received) const {
  return received_text(std::string(received), raw);
}

const rpjson::Cell* ShownEnvelope::cell(const rpjson::Row& row, std::size_t column) const {
  if (column >= columns.size()) return nullptr;
  for (const std::size_t j : columns[column].positions) {
    if (j >= row.size()) continue;
    const rpjson::Cell& element = row[j];
    if (untyped) return element.kind == rpjson::JsonKind::kNone ? nullptr : &element;
    if (element.present) return &element;
  }
  return nullptr;
}

CellForm ShownEnvelope::form(const rpjson::Cell& cell) const {
  if (untyped) {
    switch (cell.kind) {
      case rpjson::JsonKind::kString:
      case rpjson::JsonKind::kArray:
      case rpjson::JsonKind::kObject:
        return CellForm::kString;
      default:
        return CellForm::kJson;
    }
  }
  switch (cell.type) {
    case rpjson::CellType::kInt:
      return CellForm::kInt;
    case rpjson::CellType::kUnsigned:
      return CellForm::kUnsigned;
    case rpjson::CellType::kDouble:
      return CellForm::kDouble;
    case rpjson::CellType::kString:
    case rpjson::CellType::kNone:  // never present: not shown
      break;
  }
  return CellForm::kString;
}

std::string_view ShownEnvelope::string_of(const rpjson::Cell& cell, std::string* converted) const {
  std::string_view received = cell.string_value;
  if (untyped) {
    // The reader keeps no contents of a nested value.
    if (cell.kind == rpjson::JsonKind::kArray) return "[...]";
    if (cell.kind == rpjson::JsonKind::kObject) return "{...}";
    received = cell.json_string;
  }
  // Without a copy for the usual valid UTF-8.
  if (raw || is_valid_utf8(received)) return received;
  *converted = received_text(std::string(received), raw);
  return *converted;
}

std::string ShownEnvelope::json_of(const rpjson::Row& row, const rpjson::Cell& cell) const {
  const bool number = cell.kind == rpjson::JsonKind::kInt64 ||
                      cell.kind == rpjson::JsonKind::kUint64 ||
                      cell.kind == rpjson::JsonKind::kDouble;
  const auto column = static_cast<std::size_t>(&cell - row.begin());
  if (number && column < element_texts.size()) return std::string(element_texts[column]);
  // Without the row's text: through the value.
  if (cell.kind == rpjson::JsonKind::kDouble) {
    return std::isfinite(cell.json_double) ? json_double(cell.json_double) : std::string("null");
  }
  return quote_element(cell);
}

}  // namespace rpjson::tool
