#ifndef GUI_LASFILE_HPP
#define GUI_LASFILE_HPP

// The front-end's record of one loaded point file: its header, what the view draws (its
// box relative to the scene centre, its traced coverage outline) and the description of its
// projection. It holds nothing of the reader, which is closed once the header is read.

#include "pointlib/LASheader.hpp"
#include "pointlib/types.hpp"

#include <string>
#include <vector>

struct LASfile
{
  // the header's fields and records (the reader is gone, nothing points into it)
  LASheader header;

  // the compressor's version and its full chunk size; major version 0 for an uncompressed file
  U8 compressor_version_major = 0;
  U8 compressor_version_minor = 0;
  U16 compressor_version_revision = 0;
  U32 chunk_size = 0;

  // the coverage outline traced from the file's spatial index (empty without one), in world
  // coordinates: each polygon as x, y pairs, closed
  bool has_boundary = false;
  std::vector<std::vector<F64>> boundary;

  I8 horizontal_units = -1;   // -1 none or unknown, 0 degrees, 1 meter, 2 feet, 3 survey feet
  I8 vertical_units = -1;     // -1 none or unknown, 0 meter, 1 feet, 2 survey feet
  bool in_file_list = false;  // the last assembled command's file list names this file
  // the bounding box relative to the scene centre, for drawing
  F32 rel_min_x = 0.0f, rel_min_y = 0.0f, rel_max_x = 0.0f, rel_max_y = 0.0f;
  std::string projection_text = "no projection";

  // takes the header and the compressor's version and chunk size
  void copy_header(const LASheader& source);
  // whether the header announces any point
  bool holds_points() const
  {
    return header.number_of_point_records != 0 || header.extended_number_of_point_records != 0;
  }
  U64 point_count() const
  {
    return header.number_of_point_records ? header.number_of_point_records : header.extended_number_of_point_records;
  }
};

#endif
