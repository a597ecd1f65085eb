#include "transform/LAStransformOp.hpp"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "pointlib/LASheader.hpp"
#include "pointlib/LASpoint.hpp"
#include "pointlib/error_line.hpp"
#include "pointlib/number_argument.hpp"
#include "pointlib/point_field_needs.hpp"
#include "pointlib/real_text.hpp"

namespace {

// bit 0 of global_encoding: the GPS time is adjusted standard GPS time, not seconds of the GPS week
constexpr U16 GPS_TIME_ADJUSTED = 1;

// The number of a word that number_argument accepted.
F64 read_real(const char* word) { return number_value(word); }

// Single precision of a real; values beyond the single range become infinite rather than undefined.
F64 read_single(const char* word)
{
  const F64 value = read_real(word);
  if (value > FLT_MAX) return std::numeric_limits<F64>::infinity();
  if (value < -FLT_MAX) return -std::numeric_limits<F64>::infinity();
  return static_cast<F64>(static_cast<F32>(value));
}

// A 32-bit signed integer, truncated toward zero; a number beyond the 32-bit range is held at its ends.
I64 read_int(const char* word) { return integer_value(word); }

// Steps of a stored integer beyond any that a 32-bit integer can take are held here, where a sum with
// a stored integer cannot overflow: the result lies beyond the 32-bit range either way.
constexpr I64 STEPS_HELD = I64(1) << 62;

I64 held_to(I64 value, I64 low, I64 high) { return value <= low ? low : (value >= high ? high : value); }

// A whole number that lies in low .. high, read from the word as typed ("1e2" is 100, "2.0" is 2);
// false for a fraction and for a value beyond the range, which are never cut or wrapped into a field.
bool whole_number_in(const char* word, I64 low, I64 high, I64* number)
{
  const F64 value = read_real(word);
  if (!(value >= static_cast<F64>(low) && value <= static_cast<F64>(high)) || value != std::floor(value)) return false;
  *number = static_cast<I64>(value);
  return true;
}

// An integer the field it goes to can hold as it is, 0 to `high`; any other is refused and named as
// typed.
bool in_range(const char* typed, const char* word, I64 high, TransformValue* value)
{
  if (whole_number_in(word, 0, high, &value->integer)) return true;
  print_error("ERROR: '%s' needs a value between 0 and %d but got %s\n", typed, static_cast<int>(high), word);
  return false;
}

bool convert_argument(TransformArg kind, const char* typed, const char* word, TransformValue* value)
{
  if (!number_argument(typed, word)) return false;
  switch (kind)
  {
  case TransformArg::Real: value->real = read_real(word); return true;
  case TransformArg::Single: value->real = read_single(word); return true;
  case TransformArg::Int: value->integer = read_int(word); return true;
  case TransformArg::Byte: return in_range(typed, word, 255, value);
  case TransformArg::Word: return in_range(typed, word, 65535, value);
  case TransformArg::Return: return in_range(typed, word, 7, value);
  case TransformArg::ExtendedReturn: return in_range(typed, word, 15, value);
  case TransformArg::Clamp16: value->integer = held_to(read_int(word), 0, 65535); return true;
  case TransformArg::Flag: return in_range(typed, word, 1, value);
  case TransformArg::Intensity: {
    const F64 real = read_real(word);
    value->integer = !(real > 0.0) ? 0 : (real >= 65535.0 ? 65535 : static_cast<I64>(real));
    return true;
  }
  case TransformArg::Channel: return in_range(typed, word, 3, value);
  case TransformArg::Class:
    if (whole_number_in(word, 0, 255, &value->integer)) return true;
    print_error("ERROR: '%s' needs class between 0 and 255 but got %s\n", typed, word);
    return false;
  case TransformArg::BinSize:
    value->integer = read_int(word);
    if (value->integer <= 0)
    {
      print_error("ERROR: '%s' needs bin_size above 0 but got %d\n", typed, static_cast<int>(value->integer));
      return false;
    }
    return true;
  case TransformArg::SingleBinSize:
    value->real = read_single(word);
    if (!(value->real > 0.0))
    {
      print_error("ERROR: '%s' needs bin_size above 0 but got %s\n", typed, word);
      return false;
    }
    return true;
  case TransformArg::Steps: value->integer = integer_value(word, -STEPS_HELD, STEPS_HELD); return true;
  }
  return false;
}

// The text of a real that reads back as the same double: 15 significant digits, 17 when 15 do not
// read back.
std::string real_text(F64 value)
{
  char text[64];
  snprintf(text, sizeof(text), "%.15g", value);
  if (std::strtod(text, nullptr) != value) snprintf(text, sizeof(text), "%.17g", value);
  return text;
}

// the operation's name: the row's own, else its word without the "-"
const char* option_name(const TransformOption& option) { return option.name ? option.name : option.word + 1; }

// An operation made from one row of the option table: it keeps the row and its values, and its
// effect is the row's function.
class TableOperation : public LAStransformOp
{
public:
  TableOperation(const TransformOption& option, const TransformValue* arguments) : option(option)
  {
    for (size_t i = 0; i < option.argument_count; i++) values[i] = arguments[i];
    if (option.prepare) option.prepare(values);
  }

  const char* name() const override { return option_name(option); }

  std::string get_command() const override
  {
    std::string command = std::string("-") + name() + " ";
    for (size_t i = 0; i < option.argument_count; i++)
    {
      switch (option.kinds[i])
      {
      case TransformArg::Real: command += real_text(values[i].real); break;
      case TransformArg::Single:
      case TransformArg::SingleBinSize: command += shortest_single_text(static_cast<F32>(values[i].real)); break;
      default: command += std::to_string(values[i].integer); break;
      }
      command += ' ';
    }
    return command;
  }

  void transform(LASpoint* point) override { option.apply(values, point); }

  bool prepare_input(const LASheader& header, const LASpoint& point, const std::vector<SourceFields>& sources) override
  {
    if (!has_fields(header, point, sources)) return false;
    using namespace transform_input;
    const LASquantizer* q = point.quantizer;
    if (option.input & EXCHANGES_X_Y)
      values[0].integer = q->x_scale_factor == q->y_scale_factor && q->x_offset == q->y_offset;
    else if (option.input & EXCHANGES_X_Z)
      values[0].integer = q->x_scale_factor == q->z_scale_factor && q->x_offset == q->z_offset;
    else if (option.input & EXCHANGES_Y_Z)
      values[0].integer = q->y_scale_factor == q->z_scale_factor && q->y_offset == q->z_offset;
    return true;
  }

  void label_header(LASheader* header) const override
  {
    // bit 0 of global_encoding exists from LAS 1.2 on: set, the GPS time is adjusted standard GPS time
    if (header->version_major != 1 || header->version_minor < 2) return;
    if (option.input & transform_input::WEEK_TIME) header->global_encoding &= static_cast<U16>(~GPS_TIME_ADJUSTED);
    if (option.input & transform_input::ADJUSTED_TIME) header->global_encoding |= GPS_TIME_ADJUSTED;
  }

  void end_of_points() override
  {
    if (option.report) option.report(values, option.word);
  }

  void reset() override
  {
    if (option.prepare) option.prepare(values);
  }

private:
  // the fields and the attribute the operation reads, and the fields it only sets, in every source of
  // the points, and the fields it sets in the delivered points; else one error line and false
  bool has_fields(const LASheader& header, const LASpoint& point, const std::vector<SourceFields>& sources) const
  {
    using namespace transform_input;
    const U16 sets = (option.input >> SETS_SHIFT) & FIELDS;
    for (const SourceFields& source : sources)
    {
      if (!has_needed_fields(name(), option.input & FIELDS, source)) return false;
      if ((option.input & ATTRIBUTE) && !has_needed_attribute(name(), values[0].integer, source)) return false;
      if (!can_set_fields(name(), sets, source)) return false;
    }
    return sets == 0 || has_needed_fields(name(), sets, fields_of_points(point, header.point_data_format));
  }

  const TransformOption& option;
  TransformValue values[TRANSFORM_MAX_VALUES];
};

// `stored` is the point's integer before the operation, read only for a coordinate that does not fit
I32 quantize_held(char axis, F64 value, F64 offset, F64 scale, I32 stored)
{
  const F64 d = (value - offset) / scale;
  const F64 rounded = (value >= offset) ? d + 0.5 : d - 0.5;
  if (!(rounded > -2147483649.0 && rounded < 2147483648.0) && !grid_overflow.pending)
    grid_overflow = GridOverflow{true, axis, value, scale, offset, stored * scale + offset, nullptr};
  return LASquantizer::quantize(value, offset, scale);
}

// the stored integer moved by raw steps; the coordinate beyond the 32-bit range is recorded as
// quantize_held records it
I32 moved_held(char axis, I32 stored, I64 steps, F64 offset, F64 scale)
{
  const I64 moved = static_cast<I64>(stored) + steps;
  if (moved >= INT_MIN && moved <= INT_MAX) return static_cast<I32>(moved);
  if (!grid_overflow.pending)
    grid_overflow = GridOverflow{true, axis, moved * scale + offset, scale, offset, stored * scale + offset, nullptr};
  return moved < 0 ? INT_MIN : INT_MAX;
}

}  // namespace

bool convert_transform_arguments(const TransformOption& option, const char* typed, char* const* words,
                                 TransformValue* values)
{
  for (size_t i = 0; i < option.argument_count; i++)
  {
    if (!convert_argument(option.kinds[i], typed, words[i], &values[i])) return false;
  }
  // the bounds as typed: -5 -10 is reversed, though both are held at 0 for a field of 0 .. 65535
  const size_t k = static_cast<size_t>(option.lower_bound);
  if (option.lower_bound >= 0 && number_value(words[k]) > number_value(words[k + 1]))
  {
    const char* const* bounds = words + option.lower_bound;
    print_error("ERROR: '%s' needs a lower bound not above the upper one but got %s %s\n", typed, bounds[0], bounds[1]);
    return false;
  }
  return true;
}

LAStransformOp* create_transform_operation(const TransformOption& option, const TransformValue* values)
{
  return new TableOperation(option, values);
}

void store_x(LASpoint* point, F64 x)
{
  const LASquantizer* q = point->quantizer;
  point->X = quantize_held('x', x, q->x_offset, q->x_scale_factor, point->X);
}

void store_y(LASpoint* point, F64 y)
{
  const LASquantizer* q = point->quantizer;
  point->Y = quantize_held('y', y, q->y_offset, q->y_scale_factor, point->Y);
}

void store_z(LASpoint* point, F64 z)
{
  const LASquantizer* q = point->quantizer;
  point->Z = quantize_held('z', z, q->z_offset, q->z_scale_factor, point->Z);
}

void translate_raw_x(LASpoint* point, I64 steps)
{
  const LASquantizer* q = point->quantizer;
  point->X = moved_held('x', point->X, steps, q->x_offset, q->x_scale_factor);
}

void translate_raw_y(LASpoint* point, I64 steps)
{
  const LASquantizer* q = point->quantizer;
  point->Y = moved_held('y', point->Y, steps, q->y_offset, q->y_scale_factor);
}

void translate_raw_z(LASpoint* point, I64 steps)
{
  const LASquantizer* q = point->quantizer;
  point->Z = moved_held('z', point->Z, steps, q->z_offset, q->z_scale_factor);
}

void prepare_held(TransformValue* values) { values[TRANSFORM_HELD_VALUE].integer = 0; }

void report_held(TransformValue* values, const char* word, const char* what, const char* range, const char* ends)
{
  if (values[TRANSFORM_HELD_VALUE].integer == 0) return;
  fprintf(stderr, "WARNING: '%s' gave %lld %s beyond %s. they were held at %s\n", word,
          static_cast<long long>(values[TRANSFORM_HELD_VALUE].integer), what, range, ends);
  values[TRANSFORM_HELD_VALUE].integer = 0;
}

void refuse_point_source(const char* option, F64 before, F64 value)
{
  if (!grid_overflow.pending) grid_overflow = GridOverflow{true, 'x', value, 0.0, 0.0, before, option};
}

F64 attribute_value(const LASpoint* point, I64 index)
{
  // the point answers 0 for an index outside its attributes and for a value past its extra bytes
  if (index < 0 || index > INT_MAX) return 0.0;
  return point->get_attribute_as_float(static_cast<I32>(index));
}

bool take_grid_overflow(GridOverflow* overflow)
{
  if (!grid_overflow.pending) return false;
  *overflow = grid_overflow;
  grid_overflow.pending = false;
  return true;
}
