// The warnings about the georeferencing and LASF_Spec records a LAS file holds.
#include "io/las_record_checks.hpp"

#include <cstdio>
#include <cstring>

#include "pointlib/LASheader.hpp"
#include "pointlib/las_layout.hpp"

namespace {

// wave packet descriptors with more samples than this draw a warning
const U32 MAX_USUAL_SAMPLES = 8096;

}  // namespace

namespace las_read {

// Works through one record per call. `seen` must be the same object for all records of one header,
// as its flags are what tells a first record from a repeated one. Nothing is rejected: a finding
// only prints to stderr, and the record stays as it is. `data` is read only for the key directory,
// and only once `length` covers its fixed part.
void check_projection_record(RecordChecks& seen, U16 record_id, U64 length, const U8* data)
{
  const char* records = seen.records();
  switch (record_id)
  {
  case las_layout::RECORD_ID_GEO_KEY_DIRECTORY: {
    if (seen.geo_keys) std::fprintf(stderr, "WARNING: %s contain more than one GeoKeyDirectoryTag\n", records);
    seen.geo_keys = true;
    LASvlr_geo_keys keys;
    // `needed` starts as the fixed part alone, so a payload too short to hold the key count is
    // still reported against a meaningful minimum.
    U64 needed = sizeof(keys);
    if (length >= sizeof(keys))
    {
      // Copied rather than cast, because the payload bytes carry no promise of alignment for the
      // struct.
      std::memcpy(&keys, data, sizeof(keys));
      // Each key entry takes 8 bytes, so a count of 3 adds 24 bytes to the fixed part.
      needed += 8 * U64(keys.number_of_keys);
    }
    // a payload too short for its keys gets no view (the header sets views only where they fit)
    if (length < needed)
    {
      std::fprintf(stderr, "WARNING: %s payload for GeoKeyDirectoryTag is %llu instead of %llu bytes\n",
                   seen.extended ? "extended variable length record" : "variable length record",
                   static_cast<unsigned long long>(length), static_cast<unsigned long long>(needed));
    }
    // Without the fixed part `keys` was never filled, so its fields must not be read. A payload
    // that is only missing some key entries goes on, and its version fields are still checked.
    if (length < sizeof(keys)) return;
    const char* view = seen.extended ? "evlr_geo_keys" : "vlr_geo_keys";
    if (keys.key_directory_version != 1)
      std::fprintf(stderr, "WARNING: wrong %s->key_directory_version: %d != 1\n", view, keys.key_directory_version);
    if (keys.key_revision != 1)
      std::fprintf(stderr, "WARNING: wrong %s->key_revision: %d != 1\n", view, keys.key_revision);
    if (keys.minor_revision != 0)
      std::fprintf(stderr, "WARNING: wrong %s->minor_revision: %d != 0\n", view, keys.minor_revision);
    return;
  }
  case las_layout::RECORD_ID_GEO_DOUBLE_PARAMS:
    if (seen.geo_double_params)
      std::fprintf(stderr, "WARNING: %s contain more than one %s\n", records,
                   seen.extended ? "GeoF64ParamsTag" : "GeoDoubleParamsTag");
    seen.geo_double_params = true;
    return;
  case las_layout::RECORD_ID_GEO_ASCII_PARAMS:
    if (seen.geo_ascii_params) std::fprintf(stderr, "WARNING: %s contain more than one GeoAsciiParamsTag\n", records);
    seen.geo_ascii_params = true;
    return;
  case las_layout::RECORD_ID_OGC_WKT_MATH:
    if (seen.ogc_wkt_math) std::fprintf(stderr, "WARNING: %s contain more than one WKT OGC MATH TRANSFORM\n", records);
    seen.ogc_wkt_math = true;
    return;
  case las_layout::RECORD_ID_OGC_WKT:
    if (seen.ogc_wkt) std::fprintf(stderr, "WARNING: %s contain more than one WKT OGC COORDINATE SYSTEM\n", records);
    seen.ogc_wkt = true;
    return;
  // No flag is kept for unknown ids, so a repeated one prints this same line each time.
  default:
    std::fprintf(stderr, "WARNING: unknown LASF_Projection %s with record_id %d.\n", seen.extended ? "EVLR" : "VLR",
                 record_id);
    return;
  }
}

// Shares `seen` with check_projection_record, but record ids that match no branch here pass
// silently.
void check_spec_record(RecordChecks& seen, LASheader& header, U16 record_id, U64 length, const U8* data)
{
  const char* records = seen.records();
  if (record_id == las_layout::RECORD_ID_EXTRA_BYTES)
  {
    // The division rounds down, so bytes after the last whole descriptor are not counted. This
    // branch sets no flag in `seen`, so a second such record gives no duplicate warning.
    header.init_attributes(static_cast<U32>(length / las_layout::EXTRA_BYTES_DESCRIPTOR_SIZE),
                           reinterpret_cast<const LASattribute*>(data));
  }
  else if (record_id == las_layout::RECORD_ID_CLASSIFICATION)
  {
    if (seen.classification) std::fprintf(stderr, "WARNING: %s contain more than one ClassificationLookup\n", records);
    seen.classification = true;
  }
  else if (record_id >= las_layout::RECORD_ID_FIRST_WAVE_PACKET_DESCR &&
           record_id <= las_layout::RECORD_ID_LAST_WAVE_PACKET_DESCR)
  {
    // LAS numbers wave packet descriptors from 1 and stores them under 99 plus that number: id 100
    // gives index 1, and id 354 gives 255, the last slot of the array.
    const int index = record_id - 99;
    if (seen.wave_packet_descr[index])
      std::fprintf(stderr, "WARNING: %s defines wave packet descr %d more than once\n", records, index);
    seen.wave_packet_descr[index] = true;
    // The flag is set before this return, so duplicates among EVLRs are still noticed.
    if (seen.extended) return;
    // Any other length warns, but only a shorter one stops the checks: 30 bytes still hold a whole
    // descriptor at the front, 20 do not.
    if (length != las_layout::WAVE_PACKET_DESCR_SIZE)
    {
      std::fprintf(stderr,
                   "WARNING: variable length record payload for wave packet descr %d is %d instead of 26 bytes\n",
                   index, static_cast<int>(length));
      // a short descriptor has no fields to check and gets no view
      if (length < las_layout::WAVE_PACKET_DESCR_SIZE) return;
    }
    LASvlr_wave_packet_descr descr;
    // The copy takes sizeof(descr) bytes, so the struct must not be larger than
    // WAVE_PACKET_DESCR_SIZE, the least length that gets here.
    std::memcpy(&descr, data, sizeof(descr));
    if (descr.bits_per_sample != 8 && descr.bits_per_sample != 16)
      std::fprintf(stderr, "WARNING: bits per sample for wave packet descr %d is %d instead of 8 or 16\n", index,
                   descr.bits_per_sample);
    // Zero and too many exclude each other, so at most one line is printed; 8096 samples pass and
    // 8097 warn.
    if (descr.number_of_samples == 0)
      std::fprintf(stderr, "WARNING: number of samples for wave packet descr %d is zero\n", index);
    else if (descr.number_of_samples > MAX_USUAL_SAMPLES)
      std::fprintf(stderr, "WARNING: number of samples of %u for wave packet descr %d is with unusually large\n",
                   descr.number_of_samples, index);
    if (descr.temporal_spacing == 0)
      std::fprintf(stderr, "WARNING: temporal spacing for wave packet descr %d is zero\n", index);
  }
}

}  // namespace las_read
