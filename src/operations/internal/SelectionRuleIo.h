// The stored switches shared by the selection rules: a row of switches
// (geometry types, properties, topology), a byte each, described once for
// every row length.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "base/record.h"

template <size_t N>
struct SelectionSwitches {
  uint8_t on[N];
};

template <size_t N>
inline constexpr RecordField_t kSelectionSwitchFields[] = {
    RecordInt("switches", offsetof(SelectionSwitches<N>, on), N, 1, static_cast<int32_t>(N))};

template <size_t N>
inline constexpr RecordDesc_t kSelectionSwitchesDesc = {"selection switches", kSelectionSwitchFields<N>, 1,
                                                        sizeof(SelectionSwitches<N>)};

// The row has one layout in every version.
inline constexpr double kSelectionSwitchesLayout = 0.0;

template <size_t N>
bool SelectionPutSwitches(FILE* file, const std::array<bool, N>& values) {
  static_assert(RecordDescValid(kSelectionSwitchesDesc<N>));
  SelectionSwitches<N> row{};
  for (size_t i = 0; i < N; ++i) row.on[i] = values[i] ? 1 : 0;
  return RecordWrite(&kSelectionSwitchesDesc<N>, kSelectionSwitchesLayout, file, &row) == ERR_OK;
}

// Sets the switches only when the whole row was read.
template <size_t N>
bool SelectionGetSwitches(FILE* file, const std::array<bool*, N>& values) {
  static_assert(RecordDescValid(kSelectionSwitchesDesc<N>));
  SelectionSwitches<N> row{};
  if (RecordRead(&kSelectionSwitchesDesc<N>, kSelectionSwitchesLayout, RECORD_FORM_WIDE, file, &row) != ERR_OK) {
    return false;
  }
  for (size_t i = 0; i < N; ++i) *values[i] = row.on[i] != 0;
  return true;
}
