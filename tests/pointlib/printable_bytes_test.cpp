#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pointlib/printable_bytes.hpp"

// A code read from a file shows its printable characters as they stand and every other byte as its
// value, so that no raw byte reaches a message and none is hidden; the backslash is shown as its value
// too, so that a shown text cannot stand for two different series of bytes.
TEST(PrintableBytes, OtherBytesAreShownAsTheirValues)
{
  struct Case
  {
    std::vector<unsigned char> bytes;
    std::string shown;
  };
  const Case cases[] = {
      {{'L', 'A', 'S', 'F'}, "LASF"},
      {{' ', '~', '\\', '\''}, " ~\\x5C'"},
      {{'L', 0x01, '\\', 0xFF}, "L\\x01\\x5C\\xFF"},
      {{'L', 0x01, '\\', 'x', 'F', 'F'}, "L\\x01\\x5CxFF"},
      {{0, 0, 0, 0}, "\\x00\\x00\\x00\\x00"},
      {{'B', 'I', 'N', '\n'}, "BIN\\x0A"},
      {{0xEF, 0xBF, 0xBD, 0x7F}, "\\xEF\\xBF\\xBD\\x7F"},
      {{0x1F, 0x20, 0x80, 0xFF}, "\\x1F \\x80\\xFF"},
      {{}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(printable_bytes(c.bytes.data(), c.bytes.size()), c.shown);
}
