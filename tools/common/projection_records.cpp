#include "tools/common/projection_records.hpp"

#include <cstdlib>
#include <cstring>

#include "layers/LASwriterSTX.hpp"
#include "pointlib/LASheader.hpp"
#include "pointlib/error_line.hpp"
#include "pointlib/las_layout.hpp"

namespace {

// bit 4 of global_encoding (LAS 1.4): the coordinate reference system is the well-known text record
const U16 GLOBAL_ENCODING_WKT = 16;

bool is_ogc_wkt_record(const char* user_id, U16 record_id)
{
  return (record_id == las_layout::RECORD_ID_OGC_WKT || record_id == las_layout::RECORD_ID_OGC_WKT_MATH) &&
         std::strncmp(user_id, las_layout::USER_ID_PROJECTION, 16) == 0;
}

// Removes every well-known text record (VLR and EVLR) of the header. The EVLRs that stay keep their
// order; with none left, the header announces none.
void remove_ogc_wkt_records(LASheader* header)
{
  while (header->remove_vlr(las_layout::USER_ID_PROJECTION, las_layout::RECORD_ID_OGC_WKT))
  {}
  while (header->remove_vlr(las_layout::USER_ID_PROJECTION, las_layout::RECORD_ID_OGC_WKT_MATH))
  {}
  if (header->evlrs == nullptr) return;
  U32 kept = 0;
  for (U32 i = 0; i < header->evlrs_held(); i++)
  {
    LASevlr& evlr = header->evlrs[i];
    if (is_ogc_wkt_record(evlr.user_id, evlr.record_id))
    {
      std::free(evlr.data);
      evlr.data = nullptr;
      continue;
    }
    header->evlrs[kept++] = evlr;
  }
  header->number_of_extended_variable_length_records = kept;
  if (kept == 0)
  {
    std::free(header->evlrs);
    header->evlrs = nullptr;
    header->start_of_first_extended_variable_length_record = 0;
  }
  header->update_record_views();
}

}  // namespace

void replace_projection_records(LASheader* header, const std::vector<LASvlr_key_entry>& keys,
                                const std::vector<F64>& double_params)
{
  header->set_geo_keys(static_cast<I32>(keys.size()), keys.data());
  if (double_params.empty())
  {
    header->del_geo_double_params();
  }
  else
  {
    header->set_geo_double_params(static_cast<I32>(double_params.size()), double_params.data());
  }
  header->del_geo_ascii_params();
  // No well-known text of the new system can be made from the keys, and a LAS 1.4 reader takes the
  // text of the old one before the keys: the text goes, and the header no longer says it holds one.
  remove_ogc_wkt_records(header);
  header->global_encoding &= static_cast<U16>(~GLOBAL_ENCODING_WKT);
}

bool add_projection_layers(LASwriterSTX* writer, const std::vector<LASvlr_key_entry>& keys,
                           const std::vector<F64>& double_params)
{
  // the key directory: version 1, revision 1.0, the number of keys, then the keys
  std::vector<U16> directory = {1, 1, 0, static_cast<U16>(keys.size())};
  for (const LASvlr_key_entry& key : keys)
  {
    directory.insert(directory.end(), {key.key_id, key.tiff_tag_location, key.count, key.value_offset});
  }
  const size_t key_bytes = directory.size() * sizeof(U16);
  const size_t double_bytes = double_params.size() * sizeof(F64);
  // both records hold their length in 16 bits
  if (key_bytes > 65535 || double_bytes > 65535)
  {
    print_error("ERROR: projection records of %u and %u bytes are too long\n", static_cast<U32>(key_bytes),
                static_cast<U32>(double_bytes));
    return false;
  }
  if (!writer->add_vlr(las_layout::USER_ID_PROJECTION, las_layout::RECORD_ID_GEO_KEY_DIRECTORY,
                       static_cast<U16>(key_bytes), reinterpret_cast<const U8*>(directory.data()), false, 0, nullptr))
  {
    return false;
  }
  if (double_bytes == 0) return true;
  return writer->add_vlr(las_layout::USER_ID_PROJECTION, las_layout::RECORD_ID_GEO_DOUBLE_PARAMS,
                         static_cast<U16>(double_bytes), reinterpret_cast<const U8*>(double_params.data()), false, 0,
                         nullptr);
}
