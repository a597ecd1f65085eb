#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pointlib/printable_bytes.hpp"

// A code read from a file shows its printable characters as they stand and every other byte as its
// value, so that no raw byte reaches a message and none is hidden.
TEST(PrintableBytes, OtherBytesAreShownAsTheirValues)
{
  struct Case
  {
    std::vector<unsigned char> bytes;
    std::string shown;
  };
  const Case cases[] = {
      {{'L', 'A', 'S', 'F'}, "LASF"},
      {{' ', '~', '\\', '\''}, " ~\\'"},
      {{0, 0, 0, 0}, "\\x00\\x00\\x00\\x00"},
      {{'B', 'I', 'N', '\n'}, "BIN\\x0A"},
      {{0xEF, 0xBF, 0xBD, 0x7F}, "\\xEF\\xBF\\xBD\\x7F"},
      {{0x1F, 0x20, 0x80, 0xFF}, "\\x1F \\x80\\xFF"},
      {{}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(printable_bytes(c.bytes.data(), c.bytes.size()), c.shown);
}
