/*
 * Codes new values for classification, single flags, user data, Z and the LAS 1.4 attributes point
 * by point through the arithmetic coder of the shared base class. Where a layer has a configurable
 * list or range, its specialized header carries it and start_models sizes the models from it.
 * After that write and read have to take the same steps in the same order, because the context
 * often depends on the value coded before. Points for which ignored() is true are not coded, do
 * not change that state and keep their input values.
 */
#include "layers/strata_replace.hpp"

#include "layers/stx_io.hpp"
#include "pointlib/LASheader.hpp"
#include "pointlib/error_line.hpp"
#include "pointlib/point14_fields.hpp"

using namespace stratum_code;

namespace {

// a symbol model holds 2 to 2048 symbols
const U32 MIN_SYMBOLS = 2;

}  // namespace

// ---- classification ----

StratumReplaceClassification::StratumReplaceClassification(LASheader* header, U32 modification_mask,
                                                           const char* description)
    : StratumPointwise(header, modification_mask, description)
{
  type = TYPE_REPLACE;
  fields = FIELDS_CLASSIFICATION;
  compression = COMPRESSION_POINTWISE;
}

bool StratumReplaceClassification::set_classifications(U32 count, const U32* classes, bool allow_unchanged)
{
  // The specialized header stores the count in one byte, hence the limit of 255. A count of 0 is
  // allowed and leaves the list empty. Both checks come before the assignment, so a refused call
  // keeps the earlier list.
  if (count > 255)
  {
    print_error("ERROR: allocating %u classifications\n", count);
    return false;
  }
  for (U32 i = 0; i < count; i++)
  {
    if (classes[i] > 255)
    {
      print_error("ERROR: classification[%u] of %u outside valid range\n", i, classes[i]);
      return false;
    }
  }
  classifications.assign(classes, classes + count);
  this->allow_unchanged = allow_unchanged;
  return true;
}

bool StratumReplaceClassification::start_models(bool compress)
{
  // an empty list stands for the classes 0 to 31
  if (classifications.empty())
    for (U32 c = 0; c < 32; c++) classifications.push_back(static_cast<U8>(c));
  // The additional symbol follows the listed classes and means unchanged: classes 2 and 6 with
  // allow_unchanged give symbols 0, 1 and 2, where 2 has no class.
  num_symbols = static_cast<U32>(classifications.size()) + (allow_unchanged ? 1 : 0);
  if (num_symbols < MIN_SYMBOLS)
  {
    print_error("ERROR: replace classification layer needs at least 2 symbols but has %u\n", num_symbols);
    return false;
  }
  last_symbol = 0;
  // There is one context for each pair of previous symbol and return position. With four
  // positions, 3 symbols need 12 contexts.
  symbol_models.reset(4 * num_symbols, num_symbols, compress);
  for (ArithmeticBitModel& model : bit_models) model.init();
  return true;
}

bool StratumReplaceClassification::init_write(ByteStreamOut* stream)
{
  // Tested ahead of the base class, so that in direct mode no header goes out for a layer that
  // cannot be coded. A sum of 0 passes, since start_models turns the empty list into 32 classes.
  if (classifications.size() + (allow_unchanged ? 1 : 0) == 1)
  {
    print_error("ERROR: replace classification layer needs at least 2 symbols but has 1\n");
    return false;
  }
  // in direct mode the specialized header goes out before an empty list is filled in
  return StratumPointwise::init_write(stream);
}

bool StratumReplaceClassification::write(const StratumPoint* point)
{
  if (ignored(point->input_point)) return true;
  // The previous symbol varies fastest: with 3 symbols, symbol 1 before a point at return position
  // 2 gives 1 + 3 * 2 = 7. The position comes from the input point, which is what the reader has
  // when it needs the same context.
  const U32 context = last_symbol + num_symbols * return_position(point->input_point);
  const U32 value = point->classification;
  const U32 count = static_cast<U32>(classifications.size());
  // Two symbols arise from two classes, or from one class plus unchanged. They are coded as a bit
  // with bit_models, and read makes the same choice from num_symbols.
  if (num_symbols == 2)
  {
    U32 bit;
    if (value == classifications[0])
      bit = 0;
    else if ((count > 1 && value == classifications[1]) || allow_unchanged)
      bit = 1;
    else
      return false;
    coder.enc->putBit(&bit_models[context], bit);
    last_symbol = bit;
    return true;
  }
  U32 symbol = 0;
  while (symbol < count && classifications[symbol] != value) symbol++;
  // For a class that is not listed the search ends at count, which is also the unchanged symbol.
  // With 2 and 6 listed, class 5 becomes symbol 2 and the reader leaves the class alone; without
  // allow_unchanged the write fails before anything is coded.
  if (symbol == count && !allow_unchanged) return false;
  coder.enc->putSymbol(symbol_models.get(context), symbol);
  last_symbol = symbol;
  return true;
}

bool StratumReplaceClassification::read(LASpoint* point)
{
  if (ignored(point)) return true;
  const U32 context = last_symbol + num_symbols * return_position(point);
  const U32 symbol =
      (num_symbols == 2) ? coder.dec->getBit(&bit_models[context]) : coder.dec->getSymbol(symbol_models.get(context));
  // The symbol becomes the next context even if it does not alter the point, just as in write. The
  // unchanged symbol lies beyond the list, and a listed class of 32 or more is not set either.
  last_symbol = symbol;
  if (symbol < classifications.size() && classifications[symbol] < 32) set_point_class(point, classifications[symbol]);
  return true;
}

// The class list is kept, because the specialized header is written from it.
void StratumReplaceClassification::release_models() { symbol_models.clear(); }

bool StratumReplaceClassification::write_specialized_header(ByteStreamOut* stream)
{
  const U8 count = static_cast<U8>(classifications.size());
  // Made up of 2 bytes for this value, 1 for the count, the classes and 1 for allow_unchanged: 3
  // classes give 7.
  const U16 offset_to_data = static_cast<U16>(count + 4);
  if (!stx_io::put(stream, offset_to_data, "ERROR: writing offset_to_data\n")) return false;
  if (!stx_io::put(stream, count, "ERROR: writing num_classifications\n")) return false;
  for (U32 i = 0; i < count; i++)
    if (!stx_io::put(stream, classifications[i], "ERROR: writing classification[%u]\n", static_cast<int>(i)))
      return false;
  const U8 allow = allow_unchanged ? 1 : 0;
  return stx_io::put(stream, allow, "ERROR: writing allow_unchanged\n");
}

bool StratumReplaceClassification::read_specialized_header(ByteStreamIn* stream)
{
  U16 offset_to_data = 0;
  U8 count = 0;
  if (!stx_io::get(stream, offset_to_data, "ERROR: reading offset_to_data\n")) return false;
  if (!stx_io::get(stream, count, "ERROR: reading num_classifications\n")) return false;
  if (offset_to_data < count + 4)
  {
    print_error("ERROR: offset_to_data %d < 3+%u+1\n", offset_to_data, count);
    return false;
  }
  classifications.assign(count, 0);
  for (U32 i = 0; i < count; i++)
    if (!stx_io::get(stream, classifications[i], "ERROR: reading classification_byte[%u]\n", static_cast<int>(i)))
      return false;
  U8 allow = 0;
  if (!stx_io::get(stream, allow, "ERROR: reading allow_unchanged\n")) return false;
  allow_unchanged = (allow == 1);
  if (!stx_io::skip(stream, offset_to_data - (count + 4), "ERROR: reading extra bytes\n")) return false;
  // A stored count of 0 stands for the 32 classes that start_models fills in, so it counts as 32
  // here. One class without allow_unchanged leaves a single symbol and is refused.
  const U32 symbols = (count ? count : 32) + (allow_unchanged ? 1 : 0);
  if (symbols < MIN_SYMBOLS)
  {
    print_error("ERROR: replace classification layer needs at least 2 symbols but has %u\n", symbols);
    return false;
  }
  return true;
}

// ---- flags ----

StratumReplaceFlag::StratumReplaceFlag(LASheader* header, U32 fields, U32 modification_mask, const char* description)
    : StratumPointwise(header, modification_mask, description), flag_field(fields)
{
  type = TYPE_REPLACE;
  // The parameter hides the member of the same name. The same code is kept in flag_field, by which
  // get_flag and set_flag pick the flag.
  this->fields = fields;
  compression = COMPRESSION_POINTWISE;
}

bool StratumReplaceFlag::start_models(bool)
{
  for (ArithmeticBitModel& model : models) model.init();
  // Both sides begin as if the previous flag had been 0.
  last_bit = 0;
  return true;
}

bool StratumReplaceFlag::write(const StratumPoint* point)
{
  if (ignored(point->input_point)) return true;
  const U32 bit = get_flag(point) ? 1 : 0;
  // Each return position has two models, one per previous bit: a previous 1 at position 2 selects
  // model 1 + 2 * 2 = 5.
  coder.enc->putBit(&models[last_bit + 2 * return_position(point->input_point)], bit);
  last_bit = bit;
  return true;
}

bool StratumReplaceFlag::read(LASpoint* point)
{
  if (ignored(point)) return true;
  const U32 bit = coder.dec->getBit(&models[last_bit + 2 * return_position(point)]);
  set_flag(point, bit);
  last_bit = bit;
  return true;
}

namespace {

// bits of the extended classification flags
const U8 EXTENDED_SYNTHETIC = 1;
const U8 EXTENDED_KEYPOINT = 2;
const U8 EXTENDED_WITHHELD = 4;
const U8 EXTENDED_OVERLAP = 8;

// Clearing works within the low four bits: for EXTENDED_KEYPOINT, ~2 & 0x0F is 0x0D, which keeps
// the other three flags.
void set_extended_flag(LASpoint* point, U8 flag, U32 bit)
{
  if (bit)
    point->extended_classification_flags |= flag;
  else
    point->extended_classification_flags &= static_cast<U8>(~flag & 0x0F);
}

}  // namespace

U32 StratumReplaceFlag::get_flag(const LASpoint* point) const
{
  switch (flag_field)
  {
  case FIELDS_WITHHELD: return point->withheld_flag;
  case FIELDS_SYNTHETIC: return point->synthetic_flag;
  case FIELDS_KEYPOINT: return point->keypoint_flag;
  // Overlap is taken from the extended flags, unlike the three above. Any other field code ends up
  // here as well.
  default: return (point->extended_classification_flags & EXTENDED_OVERLAP) ? 1 : 0;
  }
}

// Withheld, synthetic and keypoint exist both as legacy flags and as extended ones. Both copies
// are set, because a point stored in a LAS 1.4 layout would otherwise still carry the old flag.
void StratumReplaceFlag::set_flag(LASpoint* point, U32 bit) const
{
  switch (flag_field)
  {
  case FIELDS_WITHHELD:
    point->withheld_flag = bit;
    set_extended_flag(point, EXTENDED_WITHHELD, bit);
    break;
  case FIELDS_SYNTHETIC:
    point->synthetic_flag = bit;
    set_extended_flag(point, EXTENDED_SYNTHETIC, bit);
    break;
  case FIELDS_KEYPOINT:
    point->keypoint_flag = bit;
    set_extended_flag(point, EXTENDED_KEYPOINT, bit);
    break;
  default: set_extended_flag(point, EXTENDED_OVERLAP, bit);
  }
}

// ---- user data ----

StratumReplaceUserData::StratumReplaceUserData(LASheader* header, U32 modification_mask, const char* description)
    : StratumPointwise(header, modification_mask, description)
{
  type = TYPE_REPLACE;
  fields = FIELDS_USER_DATA;
  compression = COMPRESSION_POINTWISE;
}

bool StratumReplaceUserData::set_range(U8 min_value, U8 max_value)
{
  // Equal limits are refused too, since they would leave one symbol where a model needs at least
  // 2.
  if (max_value <= min_value)
  {
    print_error("ERROR: user data range %d to %d needs a maximum above its minimum\n", min_value, max_value);
    return false;
  }
  this->min_value = min_value;
  this->max_value = max_value;
  return true;
}

bool StratumReplaceUserData::init_write(ByteStreamOut* stream)
{
  // Repeats the test of set_range for limits that did not come through it.
  if (max_value <= min_value)
  {
    print_error("ERROR: user data range %d to %d needs a maximum above its minimum\n", min_value, max_value);
    return false;
  }
  return StratumPointwise::init_write(stream);
}

bool StratumReplaceUserData::start_models(bool compress)
{
  // The subtraction is done in int, so 0 to 255 gives 256 and does not wrap to 0. The number
  // serves twice, as the count of symbols and as the count of contexts, because the context is the
  // previous symbol.
  const U32 range = static_cast<U32>(max_value - min_value) + 1;
  models.reset(range, range, compress);
  last_symbol = 0;
  return true;
}

bool StratumReplaceUserData::write(const StratumPoint* point)
{
  if (ignored(point->input_point)) return true;
  const I32 value = static_cast<I32>(point->user_data) - min_value;
  // A value outside the range has no symbol, so the write fails before the coder or last_symbol is
  // touched. With a range of 10 to 20, user data 13 becomes symbol 3, while 9 gives -1 and is
  // refused.
  if (value < 0 || value > max_value - min_value) return false;
  coder.enc->putSymbol(models.get(last_symbol), static_cast<U32>(value));
  last_symbol = static_cast<U32>(value);
  return true;
}

bool StratumReplaceUserData::read(LASpoint* point)
{
  if (ignored(point)) return true;
  last_symbol = coder.dec->getSymbol(models.get(last_symbol));
  // The decoded symbol is at most max_value - min_value, so the sum fits into a byte.
  point->user_data = static_cast<U8>(min_value + last_symbol);
  return true;
}

void StratumReplaceUserData::release_models() { models.clear(); }

bool StratumReplaceUserData::write_specialized_header(ByteStreamOut* stream)
{
  const U16 offset_to_data = 4;
  if (!stx_io::put(stream, offset_to_data, "ERROR: writing layer specialized header offset_to_data\n")) return false;
  if (!stx_io::put(stream, min_value, "ERROR: writing layer specialized header min_value\n")) return false;
  return stx_io::put(stream, max_value, "ERROR: writing layer specialized header max_value\n");
}

bool StratumReplaceUserData::read_specialized_header(ByteStreamIn* stream)
{
  U16 offset_to_data = 0;
  if (!stx_io::get(stream, offset_to_data,
                   "ERROR: reading layer replace user data compressed specialized offset_to_data\n"))
    return false;
  if (offset_to_data < 4)
  {
    print_error("ERROR: layer replace user data compressed specialized has offset_to_data %d < 4\n", offset_to_data);
    return false;
  }
  if (!stx_io::get(stream, min_value,
                   "ERROR: reading layer replace user data compressed specialized header min_value\n"))
    return false;
  if (!stx_io::get(stream, max_value,
                   "ERROR: reading layer replace user data compressed specialized header max_value\n"))
    return false;
  // Limits from a stream need the same test: for 5 to 3, start_models would turn -2 into a huge
  // unsigned count of models.
  if (max_value <= min_value)
  {
    print_error("ERROR: user data range %d to %d needs a maximum above its minimum\n", min_value, max_value);
    return false;
  }
  return stx_io::skip(stream, offset_to_data - 4, "ERROR: reading layer replace user data compressed extra bytes\n");
}

// ---- Z ----

StratumReplaceZ::StratumReplaceZ(LASheader* header, U32 modification_mask, const char* description)
    : StratumPointwise(header, modification_mask | stratum_modification::BOUNDS_Z, description)
{
  // BOUNDS_Z has been added to whatever mask the caller gave, because update_header rewrites the Z
  // bounds of the header.
  type = TYPE_REPLACE;
  fields = FIELDS_Z;
  compression = COMPRESSION_POINTWISE;
}

bool StratumReplaceZ::start_models(bool)
{
  // The 4 has to cover the return positions, which write and read pass on as the context and also
  // use as the index into last_z.
  ic = coder.start_integers(4);
  return true;
}

void StratumReplaceZ::release_models() { ic.reset(); }

// The first height sets both bounds, so no initial value such as 0 can slip in as a minimum or
// maximum. The bounds stay raw integers until update_header scales them.
void StratumReplaceZ::widen(I32 z)
{
  if (first)
  {
    max_z = min_z = z;
    first = false;
  }
  else if (z > max_z)
  {
    max_z = z;
  }
  else if (z < min_z)
  {
    min_z = z;
  }
}

bool StratumReplaceZ::write(const StratumPoint* point)
{
  if (ignored(point->input_point))
  {
    // An ignored point keeps its input height in the result, so that height counts for the bounds
    // although nothing is coded.
    widen(point->input_point->Z);
    return true;
  }
  widen(point->Z);
  const U32 context = return_position(point->input_point);
  ic->compress(last_z[context], point->Z, context);
  // Each return position remembers its own previous height. The reader stores the decoded height
  // in the same slot, so both sides hand over the same number for the next point at that position.
  last_z[context] = point->Z;
  return true;
}

bool StratumReplaceZ::read(LASpoint* point)
{
  if (ignored(point)) return true;
  const U32 context = return_position(point);
  point->Z = ic->decompress(last_z[context], context);
  last_z[context] = point->Z;
  return true;
}

bool StratumReplaceZ::update_header()
{
  // Without any height seen, the header keeps its bounds. Reading alone leads here too, since read
  // does not call widen.
  if (first) return true;
  // Turns raw integers into coordinates: 1250 with a scale of 0.01 and an offset of 100 gives
  // 112.5.
  header->max_z = max_z * header->z_scale_factor + header->z_offset;
  header->min_z = min_z * header->z_scale_factor + header->z_offset;
  return true;
}

// ---- LAS 1.4 attributes ----

StratumReplaceExtendedAttributes::StratumReplaceExtendedAttributes(LASheader* header, U32 modification_mask,
                                                                   const char* description)
    : StratumPointwise(header, modification_mask, description)
{
  type = TYPE_REPLACE;
  fields = FIELDS_EXTENDED;
  compression = COMPRESSION_POINTWISE;
}

bool StratumReplaceExtendedAttributes::start_models(bool compress)
{
  ic = coder.start_integers(8);
  // The model sizes follow from the packing in write: two 4-bit numbers reach 15 * 16 + 15 = 255,
  // and channel 3 with the overlap flag reaches 3 * 2 + 1 = 7.
  return_model.reset(new ArithmeticModel(256, compress));
  class_model.reset(new ArithmeticModel(256, compress));
  channel_model.reset(new ArithmeticModel(8, compress));
  return_model->init();
  class_model->init();
  channel_model->init();
  return true;
}

void StratumReplaceExtendedAttributes::release_models() { ic.reset(); }

bool StratumReplaceExtendedAttributes::write(const StratumPoint* point)
{
  if (ignored(point->input_point)) return true;
  // The four codes of a point share one coder, so read must fetch them in exactly this order. The
  // scan angle is coded against 0 and not against the angle before it, so the layer carries no
  // last value from point to point.
  ic->compress(0, point->extended_scan_angle, 0);
  // Return 2 of 3 is packed as 2 * 16 + 3 = 35, which read splits into 35 / 16 = 2 and 35 % 16 =
  // 3.
  coder.enc->putSymbol(return_model.get(), point->extended_return_number * 16u + point->extended_number_of_returns);
  coder.enc->putSymbol(class_model.get(), point->extended_classification);
  // The overlap flag takes the lowest bit: channel 2 with overlap gives 5, and read gets the
  // channel back as 5 / 2 = 2.
  coder.enc->putSymbol(channel_model.get(),
                       point->extended_scanner_channel * 2u + ((point->extended_classification_flags & 8) ? 1u : 0u));
  return true;
}

bool StratumReplaceExtendedAttributes::read(LASpoint* point)
{
  if (ignored(point)) return true;
  point->extended_scan_angle = static_cast<I16>(ic->decompress(0, 0));
  const U32 returns = coder.dec->getSymbol(return_model.get());
  point->extended_return_number = returns / 16;
  point->extended_number_of_returns = returns % 16;
  point->extended_classification = static_cast<U8>(coder.dec->getSymbol(class_model.get()));
  const U32 channel = coder.dec->getSymbol(channel_model.get());
  point->extended_scanner_channel = (channel / 2) % 4;
  if (channel & 1) point->extended_classification_flags |= 8;
  // the synthetic, keypoint and withheld flags travel in the legacy point: the extended flags take
  // them too, since writers of LAS 1.4 points store the extended ones
  point->extended_classification_flags =
      static_cast<U8>((point->extended_classification_flags & 8) | (point->synthetic_flag ? 1 : 0) |
                      (point->keypoint_flag ? 2 : 0) | (point->withheld_flag ? 4 : 0));
  return true;
}

bool StratumReplaceExtendedAttributes::update_point(const LASheader* header, LASpoint* point)
{
  // the point takes the layout of the header as the layers so far changed it
  return point->init(header, header->point_data_format, header->point_data_record_length, header);
}

bool StratumReplaceExtendedAttributes::write_specialized_header(ByteStreamOut* stream)
{
  // stored as 0: a reader skips as many bytes as the value says
  const U16 offset_to_data = 0;
  return stx_io::put(stream, offset_to_data, "ERROR: writing layer specialized header offset_to_data\n");
}

// Here the stored value counts the bytes that follow it, whereas the other specialized headers in
// this code count from their own start. A 4 therefore skips 4 bytes here but none in the user data
// layer.
bool StratumReplaceExtendedAttributes::read_specialized_header(ByteStreamIn* stream)
{
  U16 offset_to_data = 0;
  if (!stx_io::get(stream, offset_to_data,
                   "ERROR: reading layer replace extended attributes specialized header offset_to_data\n"))
    return false;
  return stx_io::skip(stream, offset_to_data,
                      "ERROR: reading layer replace extended attributes specialized header extra bytes\n");
}
