/*
 * Finds the dBASE table beside a shapefile and reads its header and field descriptors into a list.
 * open empties the reader first, then hands each 32-byte descriptor to add_field, and the table
 * stays open after success. A read that ends early goes through clean, so no partial field list is
 * left behind.
 */
#include "geo/DBFreader.hpp"

#include <cstring>
#include <new>

#include "pointlib/error_line.hpp"

namespace {

// the dBASE header and each field descriptor are 32 bytes; the descriptors end with this byte
const size_t HEADER_BYTES = 32;
const size_t DESCRIPTOR_BYTES = 32;
const int DESCRIPTORS_END = 0x0D;
// where a descriptor keeps the name (10 characters), the type letter and the field length
const size_t NAME_CHARACTERS = 10;
const size_t TYPE_AT = 11;
const size_t LENGTH_AT = 16;

}  // namespace

bool DBFreader::add_field(const U8* descriptor, U8 length, char type)
{
  try
  {
    Field field;
    const char* name = reinterpret_cast<const char*>(descriptor);
    // strnlen stops at 10 characters, because a name that fills its space has no NUL to end it.
    field.name.assign(name, strnlen(name, NAME_CHARACTERS));
    field.type = type;
    field.length = length;
    field.value.assign(static_cast<size_t>(length) + 1, '\0');
    field_list.push_back(std::move(field));
  }
  catch (const std::bad_alloc&)
  {
    return false;
  }
  // Added after push_back has succeeded, so the sum matches the fields in the list.
  record_length += length;
  return true;
}

bool DBFreader::open(const char* shapefile_name)
{
  clean();
  if (shapefile_name == nullptr) return false;
  const size_t length = std::strlen(shapefile_name);
  if (length < 4 || shapefile_name[length - 4] != '.')
  {
    print_error("ERROR: invalid file name '%s' for DBF file\n", shapefile_name);
    return false;
  }
  const std::string stem(shapefile_name, length - 3);
  for (const char* extension : {"dbf", "DBF"})
  {
    file = std::fopen((stem + extension).c_str(), "rb");
    if (file) break;
  }
  if (file == nullptr) return false;

  U8 header[HEADER_BYTES];
  bool complete = std::fread(header, 1, HEADER_BYTES, file) == HEADER_BYTES;
  if (complete)
  {
    // The length is little-endian: bytes 97 and 0 give 97, hence (97 - 33) / 32 = 2 announced
    // descriptors.
    header_length = header[8] | (header[9] << 8);
    // descriptors until the terminator, at most as many as the header length announces
    const I32 announced = header_length >= 33 ? (header_length - 33) / 32 : 0;
    complete = false;
    for (I32 i = 0; i <= announced; i++)
    {
      const int first = std::fgetc(file);
      if (first == DESCRIPTORS_END)
      {
        complete = true;
        break;
      }
      // The loop makes one pass more than there are announced descriptors, and that last pass
      // accepts nothing but the terminator: with 2 announced, a third descriptor fails the read.
      if (first == EOF || i == announced) break;
      U8 descriptor[DESCRIPTOR_BYTES];
      descriptor[0] = static_cast<U8>(first);
      if (std::fread(descriptor + 1, 1, DESCRIPTOR_BYTES - 1, file) != DESCRIPTOR_BYTES - 1) break;
      if (!add_field(descriptor, descriptor[LENGTH_AT], static_cast<char>(descriptor[TYPE_AT]))) break;
    }
  }
  if (!complete)
  {
    clean();
    return false;
  }
  current_record = 0;
  return true;
}

bool DBFreader::close()
{
  if (file) std::fclose(file);
  file = nullptr;
  return true;
}

void DBFreader::reset()
{
  field_list.clear();
  current_record = -1;
  header_length = 0;
  record_length = 0;
}

void DBFreader::clean()
{
  close();
  reset();
}
