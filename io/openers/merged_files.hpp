#ifndef POINTLIB_MERGED_FILES_HPP
#define POINTLIB_MERGED_FILES_HPP

#include <string>
#include <vector>

#include "pointlib/LASheader.hpp"
#include "pointlib/LASpoint.hpp"
#include "pointlib/LASquantizer.hpp"
#include "pointlib/types.hpp"

// The rules under which the points of several files are read as the points of one header: the files
// of a merged reader, and a main file with its neighbours. The points take the header of the first
// file (the main file's, beside neighbours); every other file is held against it, so that the one
// header says truly what all the points are: their fields, their grid and their coordinate system.

// Whether the points of `file` (read under `file_name`) keep every field when they are delivered as
// points of `merged` (the header of `merged_name`): every field of the file's point type (GPS time,
// colours, near infrared, wave packets, the extended returns, classes, scanner channel and overlap) is
// one of the merged point type's, and every extra-bytes attribute of the file is one of the merged
// header's, under the same name, at the same place and of the same kind (extra bytes without a
// descriptor must fall on extra bytes without one). Else false after "ERROR: point type 6 of 'b.las'
// has fields that point type 1 of 'a.las' does not hold. the files are not merged" or "ERROR:
// attribute 'height' of 'b.las' is not an attribute of 'a.las'. the files are not merged": files read
// as one are refused before a point is read, as their points would lose them or be misread.
bool point_type_holds(const LASheader& merged, const char* merged_name, const LASheader& file, const char* file_name);

// The values a point of `merged` holds in the fields a file lacks: a point just laid out for `merged`
// (every field 0, returns 1 of 1) gets the no-data value of each extra-bytes attribute of `merged` that
// declares one. The points of one file after another are copied over such a point, each file's over a
// point set so anew, so that a field a file lacks reads as these values, never as the previous file's
// last point set it.
void set_values_files_lack(LASpoint& point, const LASheader& merged);

// The coordinate systems of files read as one, from their GeoTIFF keys or well-known text. Files are
// added in reading order; the first file that names a system sets it.
class MergedSystems
{
public:
  // false after "ERROR: coordinate system EPSG 2225 of 'b.las' differs from EPSG 32610 of 'a.las'. the
  // files are not merged" when the file names another system than a file before it. A file that names
  // none beside one that does gets "WARNING: 'b.las' has no coordinate system while 'a.las' is in EPSG
  // 32610" (once it is known that another file names one).
  bool add(const LASheader& file, const char* name);

private:
  // the system of a header as far as the files are compared by it
  struct System
  {
    bool named = false;       // the header holds GeoTIFF keys or well-known text
    U32 code = 0;             // its EPSG code, 0 where it gives none
    bool has_keys = false;    // GeoTIFF keys: each key (id, then its value) apart from texts
    std::vector<F64> keys;    // id and value pairs, in key order
    std::string wkt;          // the well-known text without the zeros that end it
    std::string description;  // the words that name it in a message
  };
  static System system_of(const LASheader& header);
  static bool same(const System& a, const System& b);

  System first;  // of the first file that names a system
  std::string first_name;
  std::vector<std::string> unnamed;  // files before it that name none
};

// The integer grid the points of files read as one are delivered on. Each file keeps its points on
// its own grid where one grid holds the grids of all files and, within the 32-bit range of stored
// integers, their points: for each axis whose scale factors differ, the finest of them, where every
// other is a whole multiple of it and every offset lies on its grid. Where no such grid holds them,
// the points of some files move to the header's grid, and a WARNING says how far.
class MergedGrid
{
public:
  // a file whose points are delivered
  void add(const LASquantizer& file, const char* name);
  // gives `header` (whose bounds hold every point) per axis the grid that holds every file's, where
  // one does; the grid it has is kept where none does
  void choose(LASheader& header) const;
  // whether a file's scale factors or offsets differ from the grid's, so that its points are converted
  bool scale_differs(const LASquantizer& grid) const;
  bool offset_differs(const LASquantizer& grid) const;
  // one "WARNING: x coordinates of 'b.las' move by up to 0.005 onto the merged grid of scale factor
  // 0.01" for every file and axis whose grid `grid` does not hold
  void warn_of_moves(const LASquantizer& grid) const;

private:
  struct File
  {
    LASquantizer grid;
    std::string name;
  };
  std::vector<File> files;
};

#endif
