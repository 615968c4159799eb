// What the row classes (TTMPFiles, TECGObject, TStudy, TPatient) share: the
// byte array type, the setter rule of their change flag and the replacement
// of an owned child row.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "core/Build.h"

namespace Q12_NS {

// A growable byte array, owned by its object and copied on every get and set.
using byte_array = std::vector<std::uint8_t>;

// Stores a value in a field of a row object; `updated` becomes true when the
// value differs from the stored one (numbers and date-times by value, texts
// character by character, byte arrays by length and bytes). The flag never
// goes back to false.
template <class T>
void SetRowField(T& field, const T& value, bool& updated) {
  if (!(field == value)) updated = true;
  field = value;
}

// Puts `row` in place of the first element of `list` with the same ID and
// hands that element back (the list no longer owns it); without such an
// element `row` is appended and nothing comes back.
template <class Row>
std::unique_ptr<Row> ReplaceRowByID(std::vector<std::unique_ptr<Row>>& list, std::unique_ptr<Row> row) {
  for (auto& element : list) {
    if (element->GetID() == row->GetID()) {
      std::swap(element, row);
      return row;
    }
  }
  list.push_back(std::move(row));
  return nullptr;
}

} // namespace Q12_NS
