// Criteria that keep or drop points by a colour channel, by a vegetation index (NDVI) computed from
// two channels, or by the value of an extra-bytes attribute.
#include <algorithm>

#include "filter/LAScriterion.hpp"
#include "pointlib/LASpoint.hpp"
#include "pointlib/point_field_needs.hpp"

namespace {

// Turns command-line options into point filters that test a colour channel, a vegetation index or
// an extra-bytes attribute. An option row's lambda converts its text arguments with the three
// helpers here, builds one criterion and passes it to the parser. Before points are read, a
// criterion can report which fields and which decompressed layers it relies on, and the attribute
// criteria can refuse an input. For a point, filter() then returns true to drop it and false to
// let it pass, so the keep variants test for being outside the wanted range. get_command() writes
// a criterion back as an option word with its stored values.
I32 integer(const char* text) { return criterion_argument_integer(text); }
F64 real(const char* text) { return criterion_argument_real(text); }
F32 single(const char* text) { return criterion_argument_single(text); }

// --- colour channels: the two values are ordered when stored ---

class LAScriterionKeepRGB : public LAScriterion
{
public:
  // Ordering the bounds lets arguments come either way round: 200 100 is stored as min 100 and max
  // 200, and get_command() writes it back in that order. The initialisers read the parameters, not
  // the members of the same name.
  LAScriterionKeepRGB(I32 a, I32 b, I32 channel) : min(std::min(a, b)), max(std::max(a, b)), channel(channel) {}
  const char* name() const override { return "keep_RGB"; }
  std::string get_command() const override
  {
    // Indexed directly by channel, so the order must match the channel numbers and channel must
    // stay within 0 to 3. The option table passes only those literals. name() lacks the channel,
    // which is why the command word comes from here.
    static const char* const words[4] = {"keep_RGB_red", "keep_RGB_green", "keep_RGB_blue", "keep_RGB_nir"};
    return LAScriterionCommand(words[channel]).integer(min).integer(max);
  }
  U32 get_decompress_selective() const override
  {
    return channel == 3 ? DECOMPRESS_SELECTIVE_RGB | DECOMPRESS_SELECTIVE_NIR : DECOMPRESS_SELECTIVE_RGB;
  }
  U16 needed_fields() const override { return channel == 3 ? point_field::NIR : point_field::RGB; }
  // Both bounds are inclusive: with 100 to 200, the values 100 and 200 stay while 99 and 201 are
  // dropped.
  bool filter(const LASpoint* point) override { return point->rgb[channel] < min || point->rgb[channel] > max; }

private:
  I32 min, max;
  I32 channel;  // 0 red, 1 green, 2 blue, 3 near infrared
};

// --- NDVI = (N - R) / (N + R); difference and sum as integers, the division in single precision.
// An index that is not a number (N and R both 0) never drops the point. ---

F32 ndvi(I32 near_infrared, I32 red)
{
  // The casts must come before the division, since integer division would cut nearly every index
  // to 0. For N 300 and R 100 the result is 200 / 400 = 0.5. Two 16-bit inputs sum to at most
  // 131070, which fits the integer type and is exact in single precision.
  return static_cast<F32>(near_infrared - red) / static_cast<F32>(near_infrared + red);
}

// One class serves three options that differ only in which channel supplies the near infrared; red
// is read from channel 0 in each case. The bounds are single precision like the index, so both
// sides of the comparison are rounded to the same type.
class LAScriterionKeepNDVI : public LAScriterion
{
public:
  LAScriterionKeepNDVI(F32 a, F32 b, I32 channel) : min(std::min(a, b)), max(std::max(a, b)), channel(channel) {}
  const char* name() const override { return "keep_NDVI"; }
  std::string get_command() const override
  {
    // The word has to follow the channel, because the plain word selects channel 3 when parsed
    // again and would compute a different index.
    const char* word = channel == 1 ? "keep_NDVI_green_is_NIR" : channel == 2 ? "keep_NDVI_blue_is_NIR" : "keep_NDVI";
    return LAScriterionCommand(word).single(min).single(max);
  }
  U32 get_decompress_selective() const override
  {
    // Red is needed whichever channel holds the near infrared, so the RGB layer is always
    // requested and the separate NIR layer is added only for channel 3.
    return channel == 3 ? DECOMPRESS_SELECTIVE_RGB | DECOMPRESS_SELECTIVE_NIR : DECOMPRESS_SELECTIVE_RGB;
  }
  U16 needed_fields() const override { return channel == 3 ? point_field::NIR : point_field::RGB; }
  bool filter(const LASpoint* point) override
  {
    const F32 index = ndvi(point->rgb[channel], point->rgb[0]);
    // Written as two outside tests on purpose: comparisons with a value that is not a number are
    // false, so such a point passes. Rewriting this as a negated inside test would drop it.
    return index < min || index > max;
  }

private:
  F32 min, max;
  I32 channel;  // the channel holding the near infrared: 1 green, 2 blue, 3 near infrared
};

// colour-infrared imagery: near infrared in the red channel, red in the green channel
class LAScriterionKeepNDVIfromCIR : public LAScriterion
{
public:
  LAScriterionKeepNDVIfromCIR(F32 a, F32 b) : min(std::min(a, b)), max(std::max(a, b)) {}
  const char* name() const override { return "keep_NDVI_from_CIR"; }
  std::string get_command() const override { return LAScriterionCommand(name()).single(min).single(max); }
  U32 get_decompress_selective() const override { return DECOMPRESS_SELECTIVE_RGB; }
  U16 needed_fields() const override { return point_field::RGB; }
  bool filter(const LASpoint* point) override
  {
    // The channels are shifted by one in this imagery, so channel 0 is passed as near infrared and
    // channel 1 as red. The blue channel plays no part.
    const F32 index = ndvi(point->rgb[0], point->rgb[1]);
    return index < min || index > max;
  }

private:
  F32 min, max;
};

// Takes the near infrared from the point's intensity and red from channel 0. Both layers must be
// decompressed, but only RGB is listed as a needed field, since intensity belongs to every LAS
// point format.
class LAScriterionKeepNDVIintensityIsNIR : public LAScriterion
{
public:
  LAScriterionKeepNDVIintensityIsNIR(F32 a, F32 b) : min(std::min(a, b)), max(std::max(a, b)) {}
  const char* name() const override { return "keep_NDVI_intensity_is_NIR"; }
  std::string get_command() const override { return LAScriterionCommand(name()).single(min).single(max); }
  U32 get_decompress_selective() const override { return DECOMPRESS_SELECTIVE_RGB | DECOMPRESS_SELECTIVE_INTENSITY; }
  U16 needed_fields() const override { return point_field::RGB; }
  bool filter(const LASpoint* point) override
  {
    const F32 index = ndvi(point->intensity, point->rgb[0]);
    return index < min || index > max;
  }

private:
  F32 min, max;
};

// --- extra-bytes attributes ---

// The attribute's value, scaled and offset; 0 for an index outside the attribute list (below 0
// included), for a point without attributes, and for an attribute beyond the point's extra bytes.
F64 attribute_value(const LASpoint* point, I32 index) { return point->get_attribute_as_float(index); }

// Shared base for the criteria that compare an attribute with one limit. It holds the arguments,
// the command text and the input check; a derived class supplies name() and the comparison in
// filter(). Because name() is virtual, the command and the check use the derived class's word.
class LAScriterionAttributeValue : public LAScriterion
{
public:
  LAScriterionAttributeValue(I32 index, F64 value) : index(index), value(value) {}
  std::string get_command() const override { return LAScriterionCommand(name()).integer(index).real(value); }
  U32 get_decompress_selective() const override { return DECOMPRESS_SELECTIVE_EXTRA_BYTES; }
  // an attribute the points do not have would read as 0 for every point: the input is refused instead
  bool prepare_input(const SourceFields& source) const override { return has_needed_attribute(name(), index, source); }

protected:
  I32 index;
  F64 value;
};

// Counterpart of the single-limit base for two limits. Unlike the colour criteria, it stores the
// limits exactly as given, so their order matters: with below 5 and above 2, the keep form drops
// every number and the drop form drops none.
class LAScriterionAttributeRange : public LAScriterion
{
public:
  LAScriterionAttributeRange(I32 index, F64 below, F64 above) : index(index), below(below), above(above) {}
  std::string get_command() const override
  {
    return LAScriterionCommand(name()).integer(index).real(below).real(above);
  }
  U32 get_decompress_selective() const override { return DECOMPRESS_SELECTIVE_EXTRA_BYTES; }
  bool prepare_input(const SourceFields& source) const override { return has_needed_attribute(name(), index, source); }

protected:
  I32 index;
  F64 below, above;
};

// Keeps values strictly below the limit: with a limit of 10, 9.9 stays and 10 is dropped. The
// drop-above criterion differs from this one only at equality, where it lets the point pass.
class LAScriterionKeepAttributeBelow : public LAScriterionAttributeValue
{
public:
  using LAScriterionAttributeValue::LAScriterionAttributeValue;
  const char* name() const override { return "keep_attribute_below"; }
  bool filter(const LASpoint* point) override { return attribute_value(point, index) >= value; }
};

// Strict as well, so a value equal to the limit is dropped here, just as in the keep-below
// criterion.
class LAScriterionKeepAttributeAbove : public LAScriterionAttributeValue
{
public:
  using LAScriterionAttributeValue::LAScriterionAttributeValue;
  const char* name() const override { return "keep_attribute_above"; }
  bool filter(const LASpoint* point) override { return attribute_value(point, index) <= value; }
};

// Both limits belong to the kept range: with 2 and 5, the values 2 and 5 stay and 5.1 is dropped.
class LAScriterionKeepAttributeBetween : public LAScriterionAttributeRange
{
public:
  using LAScriterionAttributeRange::LAScriterionAttributeRange;
  const char* name() const override { return "keep_attribute_between"; }
  bool filter(const LASpoint* point) override
  {
    const F64 v = attribute_value(point, index);
    return v < below || v > above;
  }
};

// A value equal to the limit passes, in contrast to keep-above with the same limit, which drops
// it.
class LAScriterionDropAttributeBelow : public LAScriterionAttributeValue
{
public:
  using LAScriterionAttributeValue::LAScriterionAttributeValue;
  const char* name() const override { return "drop_attribute_below"; }
  bool filter(const LASpoint* point) override { return attribute_value(point, index) < value; }
};

// Drops only values strictly greater than the limit; with 10, the value 10 passes and 10.1 does
// not.
class LAScriterionDropAttributeAbove : public LAScriterionAttributeValue
{
public:
  using LAScriterionAttributeValue::LAScriterionAttributeValue;
  const char* name() const override { return "drop_attribute_above"; }
  bool filter(const LASpoint* point) override { return attribute_value(point, index) > value; }
};

// The limits themselves are dropped too, so for ordinary numbers this is the exact opposite of the
// keep-between criterion with the same arguments.
class LAScriterionDropAttributeBetween : public LAScriterionAttributeRange
{
public:
  using LAScriterionAttributeRange::LAScriterionAttributeRange;
  const char* name() const override { return "drop_attribute_between"; }
  bool filter(const LASpoint* point) override
  {
    const F64 v = attribute_value(point, index);
    return below <= v && v <= above;
  }
};

// Each text has one %s place for a string, so whatever formats it must supply exactly one. The
// argument count in the wording has to agree with the count in the rows that use it.
const char* const NEEDS_MIN_MAX = "ERROR: '%s' needs 2 arguments: min max\n";
const char* const NEEDS_INDEX_VALUE = "ERROR: '%s' needs 2 arguments: index value\n";
const char* const NEEDS_INDEX_BELOW_ABOVE = "ERROR: '%s' needs 3 arguments: index below above\n";

}  // namespace

// Returns a table built once, on the first call, and shared by later callers through a constant
// reference. In each row the count must cover every a[...] its lambda reads, and the word must
// match what the criterion's get_command() produces, apart from the leading dash, so that a
// written command can be parsed again.
const std::vector<LAScriterionOption>& criteria_colour_options()
{
  static const std::vector<LAScriterionOption> options = {
      {"-keep_RGB_red", 2, false, NEEDS_MIN_MAX,
       [](LAScriterionParse& p, char* const* a) {
         return p.add(new LAScriterionKeepRGB(integer(a[0]), integer(a[1]), 0));
       }},
      {"-keep_RGB_green", 2, false, NEEDS_MIN_MAX,
       [](LAScriterionParse& p, char* const* a) {
         return p.add(new LAScriterionKeepRGB(integer(a[0]), integer(a[1]), 1));
       }},
      {"-keep_RGB_blue", 2, false, NEEDS_MIN_MAX,
       [](LAScriterionParse& p, char* const* a) {
         return p.add(new LAScriterionKeepRGB(integer(a[0]), integer(a[1]), 2));
       }},
      {"-keep_RGB_nir", 2, false, NEEDS_MIN_MAX,
       [](LAScriterionParse& p, char* const* a) {
         return p.add(new LAScriterionKeepRGB(integer(a[0]), integer(a[1]), 3));
       }},
      {"-keep_NDVI", 2, false, NEEDS_MIN_MAX,
       [](LAScriterionParse& p, char* const* a) {
         // The last argument is the near-infrared channel: 3 here, and 1 or 2 in the next two
         // rows, matching the words chosen in get_command().
         return p.add(new LAScriterionKeepNDVI(single(a[0]), single(a[1]), 3));
       }},
      {"-keep_NDVI_green_is_NIR", 2, false, NEEDS_MIN_MAX,
       [](LAScriterionParse& p, char* const* a) {
         return p.add(new LAScriterionKeepNDVI(single(a[0]), single(a[1]), 1));
       }},
      {"-keep_NDVI_blue_is_NIR", 2, false, NEEDS_MIN_MAX,
       [](LAScriterionParse& p, char* const* a) {
         return p.add(new LAScriterionKeepNDVI(single(a[0]), single(a[1]), 2));
       }},
      {"-keep_NDVI_from_CIR", 2, false, NEEDS_MIN_MAX,
       [](LAScriterionParse& p, char* const* a) {
         return p.add(new LAScriterionKeepNDVIfromCIR(single(a[0]), single(a[1])));
       }},
      {"-keep_NDVI_intensity_is_NIR", 2, false, NEEDS_MIN_MAX,
       [](LAScriterionParse& p, char* const* a) {
         return p.add(new LAScriterionKeepNDVIintensityIsNIR(single(a[0]), single(a[1])));
       }},
      {"-keep_attribute_below", 2, false, NEEDS_INDEX_VALUE,
       [](LAScriterionParse& p, char* const* a) {
         // The index is read as an integer and the limit in double precision, the type in which
         // attribute values are compared.
         return p.add(new LAScriterionKeepAttributeBelow(integer(a[0]), real(a[1])));
       }},
      {"-keep_attribute_above", 2, false, NEEDS_INDEX_VALUE,
       [](LAScriterionParse& p, char* const* a) {
         return p.add(new LAScriterionKeepAttributeAbove(integer(a[0]), real(a[1])));
       }},
      {"-keep_attribute_between", 3, false, NEEDS_INDEX_BELOW_ABOVE,
       [](LAScriterionParse& p, char* const* a) {
         return p.add(new LAScriterionKeepAttributeBetween(integer(a[0]), real(a[1]), real(a[2])));
       }},
      {"-drop_attribute_below", 2, false, NEEDS_INDEX_VALUE,
       [](LAScriterionParse& p, char* const* a) {
         return p.add(new LAScriterionDropAttributeBelow(integer(a[0]), real(a[1])));
       }},
      {"-drop_attribute_above", 2, false, NEEDS_INDEX_VALUE,
       [](LAScriterionParse& p, char* const* a) {
         return p.add(new LAScriterionDropAttributeAbove(integer(a[0]), real(a[1])));
       }},
      {"-drop_attribute_between", 3, false, NEEDS_INDEX_BELOW_ABOVE,
       [](LAScriterionParse& p, char* const* a) {
         return p.add(new LAScriterionDropAttributeBetween(integer(a[0]), real(a[1]), real(a[2])));
       }},
  };
  return options;
}
