#ifndef POINTLIB_LASWAVEFORM13LAYOUT_HPP
#define POINTLIB_LASWAVEFORM13LAYOUT_HPP

#include <cstdio>
#include <string>

#include "pointlib/error_line.hpp"
#include "pointlib/types.hpp"

// The waveform data record shared by the waveform reader and writer. The record starts at byte 0 of
// a waveform file beside the LAS file (".wdp" raw, ".wdz" compressed samples) or at
// start_of_waveform_data_packet_record inside a LAS file. A point's wave packet offset counts from
// the start of the record.
//
//   0  U16      reserved 0xAABB
//   2  16 bytes user id "LASF_Spec"
//  18  U16      record id 65535
//  20  U64      record length after the 60-byte record header
//  28  32 bytes description "created by Vantrell (170915)" or "compressed by ..."
//  60  24 bytes cross-check text "Vantrell waveform 170915", no terminator
//  84  U16      number n of descriptor entries
//  86  6 x n    entries: index U16, compression U8, bits per sample U8, samples U16 (low 16 bits)
//  86 + 6n      the wave packets
namespace waveform_layout {
const U16 RESERVED = 0xAABB;
constexpr const char* USER_ID = "LASF_Spec";
const U16 RECORD_ID = 65535;
const I64 RECORD_LENGTH_POSITION = 20;
const I64 RECORD_HEADER_SIZE = 60;
constexpr const char* DESCRIPTION = "%s by Vantrell (%d)";
constexpr const char* CROSS_CHECK = "Vantrell waveform %d";
// the text before the version: data written by other software has no such text and is not checked
constexpr const char* CROSS_CHECK_PREFIX = "Vantrell waveform ";
const U32 CROSS_CHECK_SIZE = 24;
const U32 CROSS_CHECK_PREFIX_SIZE = 18;
const U32 ENTRY_SIZE = 6;
// the wave packet descriptor table has one entry per packet index
const U32 DESCRIPTOR_COUNT = 256;

// The waveform file beside a LAS file: the name's last three characters become "WDZ"/"WDP" when the
// third-last is 'W' or 'L' (upper-case names), else "wdz"/"wdp" (tile.las gives tile.wdp).
inline std::string waveform_file_name(const char* las_file_name, bool compressed)
{
  std::string name(las_file_name);
  const size_t keep = name.size() >= 3 ? name.size() - 3 : name.size();
  const bool upper = name.size() >= 3 && (name[keep] == 'W' || name[keep] == 'L');
  name.resize(keep);
  name += upper ? (compressed ? "WDZ" : "WDP") : (compressed ? "wdz" : "wdp");
  return name;
}

// The arguments of the reader's and the writer's open: false after "ERROR: file name pointer is
// zero" or "ERROR: wave packet descriptor pointer is zero"
inline bool open_arguments_given(const char* file_name, const void* wave_packet_descr)
{
  if (file_name == nullptr)
  {
    print_error("ERROR: file name pointer is zero\n");
    return false;
  }
  if (wave_packet_descr == nullptr)
  {
    print_error("ERROR: wave packet descriptor pointer is zero\n");
    return false;
  }
  return true;
}
}  // namespace waveform_layout

#endif
