#ifndef GEO_DBFREADER_HPP
#define GEO_DBFREADER_HPP

#include <cstdio>
#include <string>
#include <vector>

#include "pointlib/types.hpp"

// Reads the structure of the dBASE table beside a shapefile (the same name with "dbf"): its header
// length and its field descriptors (name, type letter, length). It reads no records and never writes
// to the table.
class DBFreader
{
public:
  struct Field
  {
    std::string name;         // at most 10 characters
    char type;                // the dBASE type letter
    U8 length;                // bytes of the field in a record
    std::vector<char> value;  // length + 1 zero bytes for a record's value
  };

  DBFreader() = default;
  ~DBFreader() { clean(); }
  DBFreader(const DBFreader&) = delete;
  DBFreader& operator=(const DBFreader&) = delete;

  // opens the table of a shapefile name (its last three characters replaced by "dbf", else "DBF")
  // and reads the field descriptors up to the terminator byte 0x0D; false, with the reader empty,
  // for a name without a three-character extension (after an error line), a table that cannot be
  // opened, or descriptors that end before the terminator
  bool open(const char* shapefile_name);
  // closes the table; the fields stay
  bool close();
  // forgets the fields and the counters
  void reset();
  // closes the table and forgets the fields
  void clean();

  const std::vector<Field>& fields() const { return field_list; }
  I32 get_header_length() const { return header_length; }
  I32 get_record_length() const { return record_length; }
  I32 get_current_record() const { return current_record; }

private:
  bool add_field(const U8* descriptor, U8 length, char type);

  FILE* file = nullptr;
  std::vector<Field> field_list;
  I32 header_length = 0;
  I32 current_record = -1;
  I32 record_length = 0;
};

#endif
