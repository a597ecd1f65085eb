#ifndef POINTLIB_MERGED_FILES_HPP
#define POINTLIB_MERGED_FILES_HPP

#include <string>
#include <vector>

#include "pointlib/LASheader.hpp"
#include "pointlib/LASpoint.hpp"
#include "pointlib/LASquantizer.hpp"
#include "pointlib/grid_moves.hpp"
#include "pointlib/point_field_needs.hpp"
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

// The point type text files read as one are read in. A text file chooses by its values the type its
// letters name or, where a value needs them (a class above 31, a return above 7, a scan angle that is
// no whole degree), that type with extended fields. Files read as one are all read in one type, so
// that no value is cut to a type that does not hold it: where a text file chose another type than the
// files before it, every file is read again in the type of the two (`merged`'s and `file`'s) whose
// fields hold the other's, which this gives; 0 where the types agree or neither holds the other (then
// point_type_holds refuses the files).
U8 text_point_type_holding_both(const LASheader& merged, const LASheader& file);

// The fields the points of `file` have when they are delivered as points of `merged`, a header whose
// point type holds them (point_type_holds): the fields of the file's point type, and the attributes of
// `merged` that the file has under their own names. A transform changes the file's points in their own
// layout before they become points of `merged`: a value it sets reaches the delivered points in the
// fields the file has, and in the scanner channel, which the change of layout carries from a point of
// any type (SourceFields::settable).
SourceFields fields_of_file(const LASheader& merged, const LASheader& file);

// The values a point of `merged` holds in the fields a file lacks: a point just laid out for `merged`
// (every field 0, returns 1 of 1) gets the no-data value of each extra-bytes attribute of `merged` that
// declares one. The points of one file after another are copied over such a point, each file's over a
// point set so anew, so that a field a file lacks reads as these values, never as the previous file's
// last point set it.
void set_values_files_lack(LASpoint& point, const LASheader& merged);

// The coordinate systems of files read as one, from their GeoTIFF keys or well-known text. Files are
// added in reading order; the first file that names a system sets it. Files are compared by their
// horizontal system (by its EPSG code where both give one; two texts otherwise by what defines them,
// their datum, method, parameters and units) and, where both give one, by their vertical system.
class MergedSystems
{
public:
  // false after "ERROR: coordinate system EPSG 2225 of 'b.las' differs from EPSG 32610 of 'a.las'. the
  // files are not merged" when the file names another system than a file before it. A file that names
  // none beside one that does gets "WARNING: 'b.las' has no coordinate system while 'a.las' is in EPSG
  // 32610" (once it is known that another file names one); one that gives no vertical system beside one
  // that does "WARNING: 'b.las' has no vertical system while 'a.las' is in EPSG 32610 with vertical
  // system 5703".
  bool add(const LASheader& file, const char* name);

private:
  // a horizontal or vertical system as far as the files are compared by it
  struct Part
  {
    bool given = false;
    U32 code = 0;            // its EPSG code, 0 where it gives none
    bool by_keys = false;    // given by GeoTIFF keys, else by well-known text
    std::vector<F64> keys;   // without a code: the keys that define it (id, then value)
    std::string definition;  // of a text, with or without a code: what it defines the system by
    std::string name;        // of a text: the name it gives the system
  };
  struct System
  {
    bool named = false;  // the header holds GeoTIFF keys or well-known text
    Part horizontal;
    Part vertical;
    U32 linear_units = 0;  // the GeoTIFF key of the units of coordinates, 0 where none
    // the units the suite reads coordinates and elevations in (GeoTIFF unit codes: the keys', the
    // text's, or those of the system's EPSG code), 0 where it knows none
    U32 read_linear_units = 0;
    U32 read_vertical_units = 0;
    std::string description;  // the words that name it in a message, the horizontal system first
  };
  // the system of the record that is the file's (GeoConverter::system_record, which also says where
  // its keys and its text disagree)
  static System system_of(const LASheader& header, const char* name);
  static bool same(const Part& a, const Part& b);
  static bool same_horizontal(const System& a, const System& b);

  // the first file that gives a part of a system, and the files before it that give none
  struct FirstWith
  {
    bool known = false;
    System system;
    std::string name;
    std::vector<std::string> without;
  };
  // notes whether the file gives the part (`what` names it in the WARNING of a file without it, once
  // the first file that gives it is known); true where the file gives it and is to be held against
  // the first that did
  static bool note(FirstWith& first, bool gives, const System& system, const char* name, const char* what);
  // false after the ERROR line; where the two systems read alike, each with what tells it apart
  static bool refuse(const System& system, const char* name, const FirstWith& first);
  // the words that tell `system` apart from `other` where their descriptions are alike: the units it is
  // read in (" in US survey feet", " with elevations in feet"), else the first part of its definition
  // that differs (" with central meridian -117", " with vertical datum EPSG 5103", " with key 3080 -117")
  static std::string told_apart(const System& system, const System& other);

  FirstWith named;     // the first file that names a system
  FirstWith vertical;  // the first file that gives a vertical system
};

// The integer grid the points of files read as one are delivered on. Each file keeps its points on
// its own grid where one grid holds the grids of all files and, within the 32-bit range of stored
// integers, their points: for each axis whose scale factors differ, the coarsest decimal step of
// which every scale factor is a whole multiple (0.01 and 0.0001: 0.0001; 0.3 and 0.2: 0.1), with an
// offset on which every file's offset lies. It does not depend on the order of the files. Where no
// such grid holds them, the points of some files move to the header's grid, and once a file's
// points have been read a WARNING names the largest move they made.
class MergedGrid
{
public:
  // a file whose points are delivered; the files are numbered from 0 in the order they are added
  void add(const LASquantizer& file, const char* name);
  // gives `header` (whose bounds hold every point) per axis the grid that holds every file's, where
  // one does; the grid it has is kept where none does
  void choose(LASheader& header) const;
  // whether a file's scale factors or offsets differ from the grid's, so that its points are converted
  bool scale_differs(const LASquantizer& grid) const;
  bool offset_differs(const LASquantizer& grid) const;
  // Once the points' grid is final: follows the moves of the points of every file whose own grid
  // `grid` does not hold. Its reader notes them in moves_of(file) as it brings them over.
  void follow_moves(const LASquantizer& grid);
  // where file's points are to be noted: null where they cannot move, or where the file's points
  // were read whole before
  GridMoves* moves_of(size_t file);
  // The points of the file have all been read: one "WARNING: x coordinates of 'b.las' moved onto the
  // merged grid of scale factor 0.01, the largest move 0.004" for every axis on which one of them
  // moved, said once. A file none of whose points moved says nothing.
  void warn_of_moves(size_t file);

private:
  struct File
  {
    LASquantizer grid;
    std::string name;
    GridMoves moves;
    bool followed = false;  // some of its points can move
    bool read = false;      // its points were read whole, and what they moved was said
  };
  std::vector<File> files;
  LASquantizer merged;  // the points' grid
};

#endif
