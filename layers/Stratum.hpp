#ifndef LAYERS_STRATUM_HPP
#define LAYERS_STRATUM_HPP

#include <cstdio>
#include <memory>
#include <string>

#include "pointlib/LASpoint.hpp"
#include "pointlib/types.hpp"

class ByteStreamIn;
class ByteStreamInLayer;
class ByteStreamOut;
class ByteStreamOutArrayLE;
class LASheader;
class LASinventory;

// The point a tool hands to the layer writer: the point as the tool changed it, and `input_point`,
// the same point as the source reader delivered it (for an appended point, the point itself). Every
// writing layer compares the two; the ignore test and the return position always look at
// `input_point`, because a reader of the STX file sees those values when it applies the layer.
class StratumPoint : public LASpoint
{
public:
  const LASpoint* input_point = nullptr;
  U32 reserved = 0;
};

// Layer types, fields and compressions of the layer record.
namespace stratum_code {
const U32 TYPE_REPLACE = 1;
const U32 TYPE_DIFF = 2;
const U32 TYPE_ADD = 4;
const U32 TYPE_HEADER = 8;
const U32 TYPE_DELETE = 16;
const U32 TYPE_APPEND = 32;
const U32 TYPE_FILTER = 64;
const U32 TYPE_TRANSFORM = 128;
const U32 TYPE_ADD_VLR = 256;

const U32 FIELDS_ALL = 0;
const U32 FIELDS_XY = 3;
const U32 FIELDS_Z = 4;
const U32 FIELDS_XYZ = 7;
const U32 FIELDS_CLASSIFICATION = 0x100;
const U32 FIELDS_WITHHELD = 0x200;
const U32 FIELDS_SYNTHETIC = 0x400;
const U32 FIELDS_KEYPOINT = 0x800;
const U32 FIELDS_OVERLAP = 0x1000;
const U32 FIELDS_USER_DATA = 0x4000;
const U32 FIELDS_RGB = 0x20000;
const U32 FIELDS_ATTRIBUTE = 0x100000;
const U32 FIELDS_EXTENDED = 0x1000000;

const U32 COMPRESSION_NONE = 1;
const U32 COMPRESSION_POINTWISE = 2;
}  // namespace stratum_code

// Bits of the modification mask: which LAS header fields a layer stores after its record.
namespace stratum_modification {
const U32 FILE_SOURCE_ID = 0x1;
const U32 GLOBAL_ENCODING = 0x2;
const U32 VERSION = 0x8;
const U32 SYSTEM_IDENTIFIER = 0x10;
const U32 GENERATING_SOFTWARE = 0x20;
const U32 FILE_CREATION_DATE = 0x40;
const U32 HEADER_SIZE = 0x80;
const U32 OFFSET_TO_POINT_DATA = 0x100;
const U32 NUMBER_OF_VLRS = 0x200;
const U32 POINT_DATA_FORMAT = 0x400;
const U32 POINT_DATA_RECORD_LENGTH = 0x800;
const U32 NUMBER_OF_POINT_RECORDS = 0x1000;
const U32 NUMBER_OF_POINTS_BY_RETURN = 0x2000;
const U32 X_SCALE_FACTOR = 0x4000;
const U32 Y_SCALE_FACTOR = 0x8000;
const U32 Z_SCALE_FACTOR = 0x10000;
const U32 X_OFFSET = 0x20000;
const U32 Y_OFFSET = 0x40000;
const U32 Z_OFFSET = 0x80000;
const U32 BOUNDS_X = 0x100000;
const U32 BOUNDS_Y = 0x200000;
const U32 BOUNDS_Z = 0x400000;
const U32 NUMBER_OF_EVLRS = 0x2000000;
const U32 EXTENDED_NUMBER_OF_POINT_RECORDS = 0x4000000;
const U32 EXTENDED_NUMBER_OF_POINTS_BY_RETURN = 0x8000000;
// the counts and bounds of a changed point set
const U32 COUNTS_AND_BOUNDS = NUMBER_OF_POINT_RECORDS | NUMBER_OF_POINTS_BY_RETURN | BOUNDS_X | BOUNDS_Y | BOUNDS_Z;
const U32 EXTENDED_COUNTS = EXTENDED_NUMBER_OF_POINT_RECORDS | EXTENDED_NUMBER_OF_POINTS_BY_RETURN;
}  // namespace stratum_modification

// The return-position context of pointwise layers: 0 single, 1 first of several, 2 last of several,
// 3 intermediate, from the legacy return number and number of returns.
U32 return_position(const LASpoint* point);

// The LAS 1.4 fields of a point from its legacy ones: extended classification and return numbers
// copied, classification flags cleared, the scan angle rank in units of 0.006 degree.
void derive_extended_fields(LASpoint* point);

// Puts the counts and bounds of the points a layer let through into its header, as a writer's header
// update from its inventory writes them: no point at all gives counts of 0 and the bounds of the
// stored coordinate 0. The point types 6 to 10 of a LAS 1.4 header keep their counts in the
// extended fields only; their legacy count fields become 0. A LAS 1.0 to 1.3 header has no extended
// fields, so there they keep their legacy counts, as the LAS writer writes them. False for counts the
// header's version cannot hold.
bool put_counts_into_header(const LASinventory& inventory, LASheader* header);

// The base of every layer of an STX file. It owns what all layers share: the layer record (size,
// codes, header modifications, ignore words, description), the choice between writing straight
// into the STX file (direct mode) or into memory first (buffered mode), the finishing of a written
// layer, the reading of the record, the listing, and the factory that creates a layer from a file.
//
// Writing: construct, set values, init_write, write per point, done_write, delete.
// Reading: load, init_read, update_point, read per point, delete (the destructor releases the
// layer's coder, models and file).
class Stratum
{
public:
  I64 start_position = 0;
  I64 size = 0;
  U32 type = 0;
  U32 fields = 0;
  U32 compression = 0;
  U32 modification_mask = 0;
  U32 ignore_mask = 0;
  U32 description_size = 0;
  U32 header_size = 44;
  U32 ignore[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  // on writing the writer's header (source of the modifications), on reading the reader's header
  // (target of the modifications); not owned
  LASheader* header;

  Stratum(LASheader* header, U32 modification_mask, const char* description);
  virtual ~Stratum();
  Stratum(const Stratum&) = delete;
  Stratum& operator=(const Stratum&) = delete;

  virtual bool print(FILE* file, bool brief) const;
  virtual bool init_read(ByteStreamIn* stream);
  virtual bool init_write(ByteStreamOut* stream);
  virtual bool write(const StratumPoint* point);
  virtual bool is_deleted() const { return false; }
  virtual bool done_read(ByteStreamIn* stream);
  virtual bool done_write(ByteStreamOut* stream);
  virtual bool update_point(const LASheader* header, LASpoint* point);
  virtual bool read(LASpoint* point);
  // what a read that returned false met, for the error line that names the layer
  virtual const char* read_failure() const { return "corrupt data"; }
  virtual bool update_header() { return true; }
  virtual bool write_specialized_header(ByteStreamOut* stream);
  virtual bool read_specialized_header(ByteStreamIn* stream);

  // start_position = stream position, then the record, modifications, ignore words, description
  // and the specialized header
  bool write_header(ByteStreamOut* stream);
  // start_position = stream position, then the record, the modifications (into the attached
  // header), the ignore words and the description; not the specialized header
  bool read_header(ByteStreamIn* stream);
  bool write_modifications(ByteStreamOut* stream) const;
  bool read_modifications(ByteStreamIn* stream);

  // Reads one layer from the stream (which stands at the layer's first byte) into the class its
  // codes select, attached to `header`; the layer owns the stream from then on. Null after an ERROR.
  static Stratum* load(std::unique_ptr<ByteStreamInLayer> stream, LASheader* header);

  void set_ignore_class(U8 classification);
  U32 get_modification_size() const;
  U32 get_ignore_size() const;
  const char* get_description() const { return description.c_str(); }
  // the layer's own view of the STX file while it is loaded for reading, or null
  ByteStreamIn* get_stream() const;
  // the print names of the codes
  static const char* type_name(U32 type);
  static const char* fields_name(U32 fields);
  static const char* compression_name(U32 compression);

protected:
  // true when the point's (5-bit) classification is to be passed over
  bool ignored(const LASpoint* point) const { return ignore_mask && ((ignore[0] >> (point->classification & 31)) & 1); }
  // the stream the payload goes to (the STX file or the layer's own memory stream), or null
  ByteStreamOut* output() const { return out; }
  // the stream the payload comes from, or null
  ByteStreamIn* input() const { return in; }
  // the common members of a record read by another (temporary) layer
  void take_record(const Stratum& other);

private:
  std::string description;
  ByteStreamOut* out = nullptr;
  std::unique_ptr<ByteStreamOutArrayLE> buffer;  // buffered mode
  ByteStreamIn* in = nullptr;
  std::unique_ptr<ByteStreamInLayer> own_stream;  // the layer's own view of the STX file
};

#endif
