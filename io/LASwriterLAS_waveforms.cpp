// What a LAS output leaves out of the waveform references of its header and points: the waveform
// data record inside the file, which is never carried over, and, for an output that no waveform file
// goes with (set_waveforms_left_out), every reference to samples it would not hold.
#include <cstdio>
#include <cstring>

#include "codec/LASwritePoint.hpp"
#include "io/LASwaveform13layout.hpp"
#include "io/LASwriterLAS.hpp"
#include "pointlib/LASheader.hpp"
#include "pointlib/LASitem.hpp"
#include "pointlib/las_layout.hpp"

namespace {

// the wave packet of a point without a waveform
const U8 NO_WAVE_PACKET[29] = {};

bool is_wave_packet_item(const LASitem& item)
{
  return item.type == LASitem::WAVEPACKET13 || item.type == LASitem::WAVEPACKET14;
}

// a wave packet descriptor record, in the VLRs or the EVLRs
bool is_wave_packet_descriptor(const char* user_id, U16 record_id)
{
  return std::strncmp(user_id, las_layout::USER_ID_SPEC, 16) == 0 &&
         record_id >= las_layout::RECORD_ID_FIRST_WAVE_PACKET_DESCR &&
         record_id <= las_layout::RECORD_ID_LAST_WAVE_PACKET_DESCR;
}

}  // namespace

void LASwriterLAS::plan_waveform_references(const LASheader& header, const LASpoint& point)
{
  waveform_references_cleared = false;
  descriptors_left_out = 0;
  descriptor_bytes_left_out = 0;
  if (!waveforms_left_out) return;
  U32 item = 0;
  while (item < point.num_items && !is_wave_packet_item(point.items[item])) item++;
  if (item == point.num_items) return;
  const U16 waveform_bits =
      las_layout::GLOBAL_ENCODING_WAVEFORM_INTERNAL | las_layout::GLOBAL_ENCODING_WAVEFORM_EXTERNAL;
  // a header that places its samples nowhere refers to none
  if ((header.global_encoding & waveform_bits) == 0) return;
  waveform_references_cleared = true;
  wave_packet_item = item;
  cleared_point.assign(point.num_items, nullptr);
  // No point then matches the layout the point path checks, so that every point takes the path of
  // refuse_layout, which writes it with a zero wave packet: neither raw records taken whole nor room
  // packed from the point's own bytes can keep a wave packet, and the outputs of other point types
  // pay nothing per point for this.
  point_num_items = 0;
  for (U32 i = 0; i < header.number_of_variable_length_records; i++)
  {
    if (!leaves_out_vlr(header.vlrs[i])) continue;
    descriptors_left_out++;
    descriptor_bytes_left_out += las_layout::VLR_HEADER_SIZE + header.vlrs[i].record_length_after_header;
  }
  // the bits named are those the input set
  const bool internal = header.global_encoding & las_layout::GLOBAL_ENCODING_WAVEFORM_INTERNAL;
  const bool external = header.global_encoding & las_layout::GLOBAL_ENCODING_WAVEFORM_EXTERNAL;
  const char* bits = internal && external ? "bits 1 and 2" : (internal ? "bit 1" : "bit 2");
  std::fprintf(stderr,
               "WARNING: no waveform file is written beside the output. clearing %s of header->global_encoding, "
               "the wave packet descriptors and the wave packets of the points.\n",
               bits);
}

bool LASwriterLAS::leaves_out_vlr(const LASvlr& vlr) const
{
  return waveform_references_cleared && is_wave_packet_descriptor(vlr.user_id, vlr.record_id);
}

bool LASwriterLAS::leaves_out_evlr(const LASevlr& evlr) const
{
  if (waveform_references_cleared && is_wave_packet_descriptor(evlr.user_id, evlr.record_id)) return true;
  return waveform_record_left_out && std::strncmp(evlr.user_id, waveform_layout::USER_ID, 16) == 0 &&
         evlr.record_id == waveform_layout::RECORD_ID;
}

bool LASwriterLAS::write_point_without_waveform(const LASpoint* point)
{
  std::memcpy(cleared_point.data(), point->point, cleared_point.size() * sizeof(const U8*));
  cleared_point[wave_packet_item] = NO_WAVE_PACKET;
  // a point counts once the point writer took it
  if (!point_writer->write(cleared_point.data())) return false;
  points_written++;
  if (count_written) hold_head(point);
  return true;
}
