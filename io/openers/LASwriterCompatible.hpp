#ifndef POINTLIB_LASWRITERCOMPATIBLE_HPP
#define POINTLIB_LASWRITERCOMPATIBLE_HPP

#include <memory>

#include "io/LASwriter.hpp"
#include "pointlib/LASpoint.hpp"
#include "pointlib/types.hpp"

class LASheader;
class LASwriteOpener;

// Writers of the LAS 1.4 compatibility form. LAS 1.4 point types 6 to 10 are written as legacy
// types 1, 3, 4, 5 of a LAS 1.2 or 1.3 file by `LASwriterCompatibleDown`; what the legacy record
// cannot hold goes into the last 5 (or 7, with near infrared) extra bytes of each point, described
// by the "LAS 1.4 ..." attributes, and the LAS 1.4 header fields go into the 156-byte
// "lascompatible" record. `LASwriterCompatibleUp` reads that form back into LAS 1.4 points.
//
// Both wrap a real writer: `open` rewrites the caller's header in place (it must stay alive and
// unchanged until `close`), asks the write opener for the writer of the rewritten header, and every
// point is converted before it is handed on. The compatibility writer owns that inner writer and
// deletes it with itself.
class LASwriterCompatible : public LASwriter
{
public:
  // the compatibility record: "lascompatible", record 22204, 156 bytes of payload
  static const U16 RESERVED_VALUE = 39843;
  static const U16 RECORD_VERSION = 3;

  // the names of the attributes that carry the LAS 1.4 fields
  static constexpr const char* SCAN_ANGLE_NAME = "LAS 1.4 scan angle";
  static constexpr const char* RETURNS_NAME = "LAS 1.4 extended returns";
  static constexpr const char* CLASSIFICATION_NAME = "LAS 1.4 classification";
  static constexpr const char* FLAGS_NAME = "LAS 1.4 flags and channel";
  static constexpr const char* NIR_NAME = "LAS 1.4 NIR band";

  ~LASwriterCompatible() override;

  // the inner writer's result: a point it could not write is a failure
  bool write_point_default(const LASpoint* point) override;
  // counts the point into this writer's inventory and its converted form into the inner writer's,
  // which is the inventory the written header is updated from
  bool update_inventory(const LASpoint* point) override;
  // this writer counts each point written into its inventory, the inner writer the converted points
  // it writes into its own
  void count_points_written() override;
  void complete_inventory() override;
  bool chunk() override { return false; }
  bool update_header(const LASheader* header, bool from_inventory = false, bool rewrite_extra_bytes = false) override;
  I64 close(bool patch_point_count = true) override;
  I64 close_unkept() override;
  bool has_error() const override { return inner_writer && inner_writer->has_error(); }

protected:
  // turns a point into compat_point
  virtual void convert(const LASpoint* point) = 0;
  // opens the inner writer for the rewritten header and lays out compat_point for it
  bool open_inner(LASheader* header, LASwriteOpener* opener);

  LASpoint compat_point;
  LASheader* header = nullptr;
  std::unique_ptr<LASwriter> inner_writer;
  I32 scan_angle_start = -1;
  I32 returns_start = -1;
  I32 classification_start = -1;
  I32 flags_start = -1;
  I32 nir_start = -1;
};

// LAS 1.4 points (types 6 to 10) into a LAS 1.2 (types 1, 3) or 1.3 (types 4, 5) file.
class LASwriterCompatibleDown : public LASwriterCompatible
{
public:
  // False without a message unless the header is LAS 1.4 with a point type of 6 to 10 and fewer
  // than 2^32 points; the header is rewritten in place. With move_projection_evlrs the projection
  // EVLRs, with move_all_evlrs every EVLR of at most 65535 bytes becomes a VLR.
  bool open(LASheader* header, LASwriteOpener* opener, bool move_projection_evlrs = true, bool move_all_evlrs = false);

private:
  void convert(const LASpoint* point) override;
};

// The compatibility form (LAS 1.0 to 1.3, types 1, 3, 4, 5 with the compatibility record and
// attributes) back into LAS 1.4 points of types 6 to 10.
class LASwriterCompatibleUp : public LASwriterCompatible
{
public:
  // False without a message unless the header is LAS 1.3 or older with a point type of 1, 3, 4 or 5;
  // false after one error line when the compatibility record or an attribute is missing or wrong.
  bool open(LASheader* header, LASwriteOpener* opener);

private:
  void convert(const LASpoint* point) override;
};

#endif
