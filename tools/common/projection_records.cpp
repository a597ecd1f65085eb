#include "tools/common/projection_records.hpp"

#include "pointlib/LASheader.hpp"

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
}
