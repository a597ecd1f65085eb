#ifndef TESTS_SUPPORT_INDEX_FILE_HPP
#define TESTS_SUPPORT_INDEX_FILE_HPP

// The spatial index of a point file, built as an indexer builds it (a quadtree over the file's area,
// the point stretches of each cell, sparse cells joined, the stretches reduced), for tests that write
// it beside the point file (".lax") or inside a compressed one.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "index/LASinterval.hpp"
#include "index/LASquadtree.hpp"
#include "io/LASreaderLAS.hpp"
#include "pointlib/ByteStreamOutArray.hpp"

// Builds the index of a point file as an indexer does and returns the index container's bytes.
// Sibling cells that hold few points together are joined into their parent.
inline std::vector<U8> build_index(const std::string& point_file, F32 cell_side, U32 sparse_points,
                                   U32 maximum_intervals)
{
  LASreaderLAS reader;
  if (!reader.open(point_file.c_str())) return {};
  LASquadtree tree;
  if (!tree.setup(reader.header.min_x, reader.header.max_x, reader.header.min_y, reader.header.max_y, cell_side))
    return {};
  LASinterval intervals(1);
  U32 index = 0;
  while (reader.read_point())
    intervals.add(index++, static_cast<I32>(tree.get_cell_index(reader.point.get_x(), reader.point.get_y())));

  // join the finest cells of each parent when they hold fewer than sparse_points points
  const U32 parent_level = tree.levels - 1;
  for (U32 parent = 0; parent < tree.get_max_level_index(parent_level); parent++)
  {
    I32 children[4];
    U32 points = 0;
    for (U32 k = 0; k < 4; k++)
    {
      children[k] = static_cast<I32>(tree.get_cell_index(4 * parent + k, tree.levels));
      if (intervals.get_cell(children[k])) points += intervals.cell_points;
    }
    if (points > 0 && points < sparse_points)
      intervals.merge_cells(4, children, static_cast<I32>(tree.get_cell_index(parent, parent_level)));
  }
  testing::internal::CaptureStderr();
  intervals.merge_intervals(maximum_intervals, false);
  testing::internal::GetCapturedStderr();

  ByteStreamOutArrayLE out;
  const U8 head[8] = {'L', 'A', 'S', 'X', 0, 0, 0, 0};
  out.putBytes(head, 8);
  if (!tree.write(&out) || !intervals.write(&out)) return {};
  return std::vector<U8>(out.getBuffer(), out.getBuffer() + out.getLength());
}

#endif
