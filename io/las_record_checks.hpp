#ifndef POINTLIB_LAS_RECORD_CHECKS_HPP
#define POINTLIB_LAS_RECORD_CHECKS_HPP

#include "pointlib/types.hpp"

class LASheader;

// The warnings the LAS reader gives about the georeferencing and LASF_Spec records it keeps in the
// header's lists, for VLRs and EVLRs alike.
namespace las_read {

// Which records of one header were met already, for the warnings about duplicates, and the texts
// that differ between VLRs and EVLRs.
struct RecordChecks
{
  bool extended;  // EVLRs: their own texts, and descriptors are not checked beyond duplicates
  bool geo_keys = false;
  bool geo_double_params = false;
  bool geo_ascii_params = false;
  bool ogc_wkt_math = false;
  bool ogc_wkt = false;
  bool classification = false;
  bool wave_packet_descr[256] = {};

  explicit RecordChecks(bool extended) : extended(extended) {}
  const char* records() const { return extended ? "extended variable length records" : "variable length records"; }
};

// the warnings of a "LASF_Projection" record with its payload
void check_projection_record(RecordChecks& seen, U16 record_id, U64 length, const U8* data);

// the warnings of a "LASF_Spec" record with its payload; the extra-bytes record sets the attributes
void check_spec_record(RecordChecks& seen, LASheader& header, U16 record_id, U64 length, const U8* data);

}  // namespace las_read

#endif
