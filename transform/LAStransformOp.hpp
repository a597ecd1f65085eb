#ifndef TRANSFORM_LASTRANSFORMOP_HPP
#define TRANSFORM_LASTRANSFORMOP_HPP

// One operation of the point transform, and the option table from which the transform creates its
// operations. Every option is one row: its word, its arguments and how they convert, the message for
// missing arguments, its usage line and the function that changes a point. The rows live by theme in
// transform_coordinates.cpp, transform_values.cpp and transform_flags.cpp.

#include <cstddef>
#include <string>
#include <vector>

#include "pointlib/point_field_needs.hpp"
#include "pointlib/types.hpp"

class LASheader;
class LASpoint;

// One operation of the point transform: changes some fields of every point it is given.
class LAStransformOp
{
public:
  // the option without its leading "-" ("translate_x"); an alias gives the name of its first option
  virtual const char* name() const = 0;
  // the option text that recreates the operation: "-", the name, a blank, then each argument
  // followed by a blank
  virtual std::string get_command() const = 0;
  // changes the point
  virtual void transform(LASpoint* point) = 0;
  // returns the operation to the state that parsing gave it
  virtual void reset() {}
  // looks once at the points of an input before they are read (their fields, attributes and grid):
  // false after one error line when they lack what the operation needs; may choose the operation's
  // form for the input's grid. `sources` are the fields of each source of the points (the file read,
  // each merged file, the main file and each neighbour), which the delivered points (`point`, laid
  // out as `header` says) may hold beyond
  virtual bool prepare_input(const LASheader&, const LASpoint&, const std::vector<SourceFields>&) { return true; }
  // gives the header of the input the label of what the operation leaves in the points
  virtual void label_header(LASheader*) const {}
  // the points of an input have all been read: says what the operation did not do as asked
  virtual void end_of_points() {}
  virtual ~LAStransformOp() = default;
};

// How the word of one argument becomes its value (numbers read as the C library reads them; a word in
// which no number begins is refused).
enum class TransformArg : U8
{
  Real,            // double precision
  Single,          // double precision converted to single precision
  Int,             // 32-bit signed integer
  Byte,            // a whole number that must lie in 0 .. 255 (user data, a class code)
  Word,            // a whole number that must lie in 0 .. 65535 (point source ID, a colour channel)
  Return,          // a whole number that must lie in 0 .. 7 (the legacy return fields)
  ExtendedReturn,  // a whole number that must lie in 0 .. 15 (the LAS 1.4 return fields)
  Clamp16,         // the integer held to 0 .. 65535
  Flag,            // a whole number that must be 0 or 1
  Intensity,       // a real held to 0 .. 65535, then truncated toward zero
  Channel,         // a whole number that must lie in 0 .. 3
  Class,           // a whole number that must lie in 0 .. 255
  BinSize,         // an integer that must be above 0
  SingleBinSize,   // a real in single precision that must be above 0
  Steps            // steps of a stored integer, taken as typed in 64 bits (held at +-2^62)
};

// The usage heading an option is listed under.
enum class TransformSection : U8
{
  Coordinates,
  RawIntegers,
  Intensity,
  ScanAngle,
  Returns,
  Classification,
  Flags,
  ScannerChannel,
  UserData,
  PointSource,
  GpsTime,
  Colors,
  Unlisted,  // has no heading and no usage line
  Count = Unlisted
};

// One value of an operation: its parsed arguments first, then what is derived from them.
struct TransformValue
{
  F64 real = 0.0;   // Real and Single arguments, derived reals
  I64 integer = 0;  // every integer kind, Intensity, derived integers and the random seed
};

// an operation holds at most this many values (four arguments and the derived values behind them)
constexpr size_t TRANSFORM_MAX_VALUES = 6;
// the last value of an operation of at most four arguments and no derived values: set once the
// operation has warned that a point cannot hold what it asks, so that it warns once per run
constexpr size_t TRANSFORM_WARNED_VALUE = TRANSFORM_MAX_VALUES - 1;
// the value before it: the points of the input whose result the operation held at its field's range
constexpr size_t TRANSFORM_HELD_VALUE = TRANSFORM_MAX_VALUES - 2;

// No point held yet: after parsing and at the start of every input.
void prepare_held(TransformValue* values);
// At the end of an input, where the operation held results at its field's range: "WARNING: '<word>'
// gave <count> <what> beyond <range>. they were held at <ends>"; the count starts again.
void report_held(TransformValue* values, const char* word, const char* what, const char* range, const char* ends);

// What an operation needs of the points of an input and what it makes of them (bits of
// TransformOption::input), looked at once per input before its points are read.
namespace transform_input {
// the fields the operation reads (the low bits are those of point_field): its result comes from them,
// or it changes them relative to what they hold. Every source of the points (each merged file, each
// neighbour) must have them, as for a filter criterion: where one lacks them, its points would give
// made-up values.
constexpr U16 GPS_TIME = point_field::GPS_TIME;
constexpr U16 RGB = point_field::RGB;
constexpr U16 NIR = point_field::NIR;
constexpr U16 SCANNER_CHANNEL = point_field::SCANNER_CHANNEL;
constexpr U16 OVERLAP_FLAG = point_field::OVERLAP_FLAG;
constexpr U16 WAVE_PACKET = point_field::WAVE_PACKET;
constexpr U16 EXTENDED_RETURNS = point_field::EXTENDED_RETURNS;
constexpr U16 FIELDS = GPS_TIME | RGB | NIR | SCANNER_CHANNEL | OVERLAP_FLAG | WAVE_PACKET | EXTENDED_RETURNS;
// the first argument is an extra-bytes attribute the operation reads: every source must give it values
constexpr U16 ATTRIBUTE = 1 << 7;
constexpr U16 WEEK_TIME = 1 << 8;      // the GPS time becomes seconds of the GPS week
constexpr U16 ADJUSTED_TIME = 1 << 9;  // the GPS time becomes adjusted standard GPS time
// two axes are exchanged: the first value becomes 1 when both share scale factor and offset, so that
// the stored integers are exchanged, else 0, so that the coordinates are
constexpr U16 EXCHANGES_X_Y = 1 << 10;
constexpr U16 EXCHANGES_X_Z = 1 << 11;
constexpr U16 EXCHANGES_Y_Z = 1 << 12;
// the operation may record a point source ID that its 16 bits cannot hold (refuse_point_source)
constexpr U16 REFUSES_VALUES = 1 << 13;
// Fields the operation only sets (point_field bits moved up by SETS_SHIFT), to a value given or taken
// from fields every point has, never from what they hold: a source that lacks them gives the operation
// nothing to read, but the value set must reach the delivered points. The delivered points must have
// them, and so must each source whose points the operation changes before they take the delivered
// layout (a merged file: SourceFields::settable).
constexpr int SETS_SHIFT = 16;
constexpr U32 only_sets(U16 fields) { return static_cast<U32>(fields) << SETS_SHIFT; }
}  // namespace transform_input

// One row of the option table.
struct TransformOption
{
  const char* word;   // the option as typed, "-translate_x"
  const char* name;   // the operation's name; null for the word without its "-"
  bool by_beginning;  // any argument that begins with the word is taken as this option
  U8 argument_count;
  TransformArg kinds[4];  // conversion of each argument
  const char* message;    // printed with the option text when arguments are missing
  TransformSection section;
  const char* usage;  // the example line under the section's heading, or null
  void (*apply)(TransformValue* values, LASpoint* point);
  void (*prepare)(TransformValue* values);  // derives values after parsing and on reset; or null
  U32 input = 0;                            // transform_input bits
  // says at the end of an input's points what the operation held there; or null
  void (*report)(TransformValue* values, const char* word) = nullptr;
  // the argument that is the lower bound of a range whose upper bound is the next argument, or -1:
  // a lower bound above the upper one is refused
  I8 lower_bound = -1;
};

// The rows of one theme, in the order their usage lines are printed.
struct TransformOptionTable
{
  const TransformOption* rows;
  size_t count;
};

TransformOptionTable coordinate_transform_options();  // coordinates, raw integers, GPS time, waveform
TransformOptionTable value_transform_options();       // intensity, scan angle, returns, classification
TransformOptionTable flag_transform_options();        // flags, channel, user data, point source, colours

// Converts the words of an option's arguments; false after one error line for a value that the
// option refuses.
bool convert_transform_arguments(const TransformOption& option, const char* typed, char* const* words,
                                 TransformValue* values);

// Creates the operation of a row with its converted arguments.
LAStransformOp* create_transform_operation(const TransformOption& option, const TransformValue* values);

// Stores a real coordinate into a stored integer through the point's quantizer (halves away from the
// offset). A result beyond the 32-bit range is held at its end and recorded for take_grid_overflow.
void store_x(LASpoint* point, F64 x);
void store_y(LASpoint* point, F64 y);
void store_z(LASpoint* point, F64 z);

// Moves a stored integer by raw steps of its grid. A result beyond the 32-bit range is held at its end
// and recorded for take_grid_overflow, as store_x records one.
void translate_raw_x(LASpoint* point, I64 steps);
void translate_raw_y(LASpoint* point, I64 steps);
void translate_raw_z(LASpoint* point, I64 steps);

// A coordinate that the 32-bit grid of its scale factor and offset cannot hold, or a point source ID
// that its 16 bits cannot hold.
struct GridOverflow
{
  bool pending;
  char axis;  // 'x', 'y' or 'z'
  F64 value;
  F64 scale;
  F64 offset;
  F64 before;          // the coordinate (or the value) the point held before the operation
  const char* option;  // null for a coordinate; else the option whose point source ID does not fit
};

// The first coordinate of this thread that did not fit since it was last taken. A transform runs on
// the thread that reads its points, so each thread keeps its own; constant-initialised, so that the
// check after every point of a transform is one load.
inline thread_local GridOverflow grid_overflow = {false, 'x', 0.0, 0.0, 0.0, 0.0, nullptr};

// Records that `option` turned point source ID `before` into `value`, which its 16 bits cannot hold;
// the transform then ends the input as for a coordinate beyond the grid.
void refuse_point_source(const char* option, F64 before, F64 value);

// The pending coordinate that did not fit, which is forgotten; false when every coordinate stored
// since the last take fitted.
bool take_grid_overflow(GridOverflow* overflow);

// The value of extra-bytes attribute `index` of the point; 0 when the point has no such attribute or
// the attribute reaches past the point's extra bytes.
F64 attribute_value(const LASpoint* point, I64 index);

#endif
