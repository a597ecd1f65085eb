#ifndef POINTLIB_LAS_HEADER_FIELDS_HPP
#define POINTLIB_LAS_HEADER_FIELDS_HPP

#include "pointlib/types.hpp"

class ByteStreamIn;
class ByteStreamOut;
class LASheader;

// The fixed fields of the LAS public header block as one table of rows in file order, which the LAS
// reader reads and the LAS writer writes. Every value lies in the file as it lies in memory (the
// file is little-endian like this host), so a row is a member, its size and the version that
// brought it.
namespace las_header_fields {

// Reads the fields that LAS 1.`minor` brought (0: those of every version), in file order, straight
// into the header's members. At the end of the data prints the field's message and gives false.
bool read(ByteStreamIn* stream, LASheader& header, U8 minor);

// Writes the fields that LAS 1.`minor` brought, as the header holds them; a failed write prints the
// field's message and gives false.
bool write(ByteStreamOut* stream, const LASheader& header, U8 minor);

// gives every field of the table the value of a new header
void set_initial(LASheader& header);

// whether every field of the table holds the same value in both headers (numbers compare as numbers)
bool equal(const LASheader& a, const LASheader& b);

// copies every field of the table from one header to another
void copy(LASheader& to, const LASheader& from);

}  // namespace las_header_fields

#endif
