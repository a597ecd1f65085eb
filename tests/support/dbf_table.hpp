#ifndef TESTS_SUPPORT_DBF_TABLE_HPP
#define TESTS_SUPPORT_DBF_TABLE_HPP

// The bytes of a small dBASE III table (the attribute table beside a shapefile) for fixtures.

#include <string>
#include <vector>

#include "pointlib/types.hpp"

struct DbfFieldSpec
{
  std::string name;
  char type;
  U8 length;
};

// a table with the fields and one record of blanks; without `terminated` the field descriptors
// lack their closing byte 0x0D
inline std::string dbf_table(const std::vector<DbfFieldSpec>& fields, bool terminated = true)
{
  U16 record_length = 1;
  for (const DbfFieldSpec& f : fields) record_length = static_cast<U16>(record_length + f.length);
  const U16 header_length = static_cast<U16>(32 + 32 * fields.size() + 1);
  std::string bytes(32, '\0');
  bytes[0] = 3;
  bytes[1] = 124;
  bytes[2] = 1;
  bytes[3] = 1;
  bytes[4] = 1;  // one record
  bytes[8] = static_cast<char>(header_length & 255);
  bytes[9] = static_cast<char>(header_length >> 8);
  bytes[10] = static_cast<char>(record_length & 255);
  bytes[11] = static_cast<char>(record_length >> 8);
  for (const DbfFieldSpec& f : fields)
  {
    std::string descriptor(32, '\0');
    descriptor.replace(0, f.name.size() > 10 ? 11 : f.name.size(), f.name.substr(0, 11));
    descriptor[11] = f.type;
    descriptor[16] = static_cast<char>(f.length);
    bytes += descriptor;
  }
  if (terminated) bytes += '\x0D';
  bytes += std::string(record_length, ' ');
  bytes += '\x1A';
  return bytes;
}

#endif
