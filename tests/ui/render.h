// Helpers for tests that draw into a buffer: the rows as text, compared
// against one literal per row, with the buffer's dump on failure.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/buffer.h"

namespace tavrel::ui::testing {

inline std::vector<std::string> rows(const Buffer& buffer) {
  std::vector<std::string> out;
  for (int y = buffer.area().top(); y < buffer.area().bottom(); ++y) out.push_back(buffer.row_text(y));
  return out;
}

inline ::testing::AssertionResult shows(const Buffer& buffer, const std::vector<std::string>& expected) {
  if (rows(buffer) == expected) return ::testing::AssertionSuccess();
  std::string want;
  for (const auto& row : expected) want += "\"" + row + "\"\n";
  return ::testing::AssertionFailure() << "expected:\n" << want << "actual:\n" << buffer.debug_string();
}

}  // namespace tavrel::ui::testing
