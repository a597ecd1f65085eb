/*
 * Adds RGB colour to points from a layer, either as three plain 16-bit values per point or as
 * arithmetic-coded differences from the previous coloured point. In both forms update_point makes
 * room for the colour, and read then fills it. Points of an ignored class take no space in the
 * layer, so writing and reading must pass over the same ones to stay in step. The compressed form
 * also needs its byte flags set before start_models, because they decide how many models there are
 * and how large.
 */
#include "layers/strata_add.hpp"

#include "layers/stx_io.hpp"
#include "pointlib/LASheader.hpp"
#include "pointlib/error_line.hpp"

using namespace stratum_code;

namespace {

// a difference of two bytes (-255..255) as a byte symbol, and a prediction held inside a byte
U32 fold(I32 n) { return static_cast<U32>(n < 0 ? n + 256 : n) & 0xFF; }
I32 clamp(I32 n) { return n <= 0 ? 0 : (n >= 255 ? 255 : n); }
I32 low(U16 v) { return v & 0xFF; }
I32 high(U16 v) { return v >> 8; }

// Gives a point without colour a place for it. When the header as the layers changed it names a
// point format with colour, the point takes that layout, so that the colour is part of the record
// that writers and copies of the point see; otherwise the point only grows by the 6 colour bytes.
bool give_point_colour(const LASheader* header, LASpoint* point)
{
  // A point that already has colour keeps its layout; read overwrites the values in place.
  if (point->has_rgb) return true;
  const U8 format = header ? header->point_data_format : 0;
  const bool format_has_rgb = format == 2 || format == 3 || format == 5 || format == 7 || format == 8 || format == 10;
  if (format_has_rgb && point->init(header, format, header->point_data_record_length, header)) return true;
  point->has_rgb = 1;
  // Happens once per point layout: with has_rgb set, the next call returns at the top.
  point->record_size += 6;
  return true;
}

}  // namespace

StratumAddRGBRaw::StratumAddRGBRaw(LASheader* header, U32 modification_mask, const char* description)
    : Stratum(header, modification_mask, description)
{
  type = TYPE_ADD;
  fields = FIELDS_RGB;
  compression = COMPRESSION_NONE;
}

bool StratumAddRGBRaw::write(const StratumPoint* point)
{
  if (output() == nullptr) return false;
  if (ignored(point->input_point)) return true;
  // Three 16-bit values, 6 bytes per point that is not ignored.
  return stx_io::put(output(), point->rgb[0]) && stx_io::put(output(), point->rgb[1]) &&
         stx_io::put(output(), point->rgb[2]);
}

bool StratumAddRGBRaw::read(LASpoint* point)
{
  if (input() == nullptr) return false;
  if (ignored(point)) return true;
  for (int c = 0; c < 3; c++)
  {
    U8 bytes[2];
    input()->getBytes(bytes, 2);
    // The low byte comes first, whatever the machine's byte order: bytes 0x34 0x12 give 0x1234.
    point->rgb[c] = static_cast<U16>(bytes[0] | (bytes[1] << 8));
  }
  return true;
}

bool StratumAddRGBRaw::update_point(const LASheader* header, LASpoint* point)
{
  return give_point_colour(header, point);
}

bool StratumAddRGBRaw::write_specialized_header(ByteStreamOut* stream)
{
  // The offset counts its own 2 bytes plus the flag byte.
  const U16 offset_to_data = 3;
  if (!stx_io::put(stream, offset_to_data, "ERROR: writing layer specialized header offset_to_data\n")) return false;
  return stx_io::put(stream, lower_byte_zero, "ERROR: writing layer specialized header lower_byte_zero\n");
}

bool StratumAddRGBRaw::read_specialized_header(ByteStreamIn* stream)
{
  U16 offset_to_data = 0;
  if (!stx_io::get(stream, offset_to_data, "ERROR: reading layer add RGB raw specialized offset_to_data\n"))
    return false;
  // A smaller offset would make the count of bytes to skip below negative. A larger one is
  // accepted: 10 means 7 extra bytes are passed over before the colours begin.
  if (offset_to_data < 3)
  {
    print_error("ERROR: layer add RGB raw specialized has offset_to_data %d < 3\n", offset_to_data);
    return false;
  }
  if (!stx_io::get(stream, lower_byte_zero, "ERROR: reading layer add RGB raw specialized header lower_byte_zero\n"))
    return false;
  return stx_io::skip(stream, offset_to_data - 3, "ERROR: reading layer add RGB raw extra bytes\n");
}

StratumAddRGB::StratumAddRGB(LASheader* header, U32 modification_mask, const char* description)
    : StratumPointwise(header, modification_mask, description)
{
  type = TYPE_ADD;
  fields = FIELDS_RGB;
  compression = COMPRESSION_POINTWISE;
}

bool StratumAddRGB::set_zero_bytes(bool lower_byte_zero, bool upper_byte_zero)
{
  // Refused when both bytes are zero, leaving the flags as they were.
  if (lower_byte_zero && upper_byte_zero) return false;
  if (!lower_byte_zero && !upper_byte_zero)
  {
    uses_both_bytes = 1;
    return true;
  }
  uses_both_bytes = 0;
  // The byte that is kept is the one that is not zero throughout: a zero upper byte selects the
  // lower one.
  uses_lower_byte = upper_byte_zero ? 1 : 0;
  return true;
}

bool StratumAddRGB::start_models(bool compress)
{
  // One symbol per point tells what follows: 7 bits (128 values) with both bytes in use, 4 bits
  // (16 values) with one.
  byte_used.reset(new ArithmeticModel(uses_both_bytes ? 128 : 16, compress));
  byte_used->init();
  const int count = uses_both_bytes ? 6 : 3;
  for (int i = 0; i < 6; i++)
  {
    differences[i].reset();
    if (i >= count) continue;
    differences[i].reset(new ArithmeticModel(256, compress));
    differences[i]->init();
  }
  // Writer and reader both start from black. With one byte in use, last holds byte values from 0
  // to 255 rather than full 16-bit colours.
  last[0] = last[1] = last[2] = 0;
  return true;
}

U32 StratumAddRGB::code(U32 model, U32 value)
{
  // Lets both directions share one call: writing encodes value and hands it back, reading ignores
  // value and returns the decoded symbol, which is why read passes 0.
  if (coder.writing())
  {
    coder.enc->putSymbol(differences[model].get(), value);
    return value;
  }
  return coder.dec->getSymbol(differences[model].get());
}

bool StratumAddRGB::write(const StratumPoint* point)
{
  if (ignored(point->input_point)) return true;
  const U16* rgb = point->rgb;
  if (uses_both_bytes)
  {
    U32 sym = 0;
    if (low(rgb[0]) != low(last[0])) sym |= 1;
    if (high(rgb[0]) != high(last[0])) sym |= 2;
    if (low(rgb[1]) != low(last[1])) sym |= 4;
    if (high(rgb[1]) != high(last[1])) sym |= 8;
    if (low(rgb[2]) != low(last[2])) sym |= 16;
    if (high(rgb[2]) != high(last[2])) sym |= 32;
    // Bit 64 is clear for a grey point. Then only the red bytes are coded and the reader copies
    // them to green and blue, whatever bits 4 to 32 say.
    if (rgb[0] != rgb[1] || rgb[0] != rgb[2]) sym |= 64;
    coder.enc->putSymbol(byte_used.get(), sym);
    I32 dl = 0;
    I32 dh = 0;
    if (sym & 1)
    {
      dl = low(rgb[0]) - low(last[0]);
      code(0, fold(dl));
    }
    if (sym & 2)
    {
      dh = high(rgb[0]) - high(last[0]);
      code(1, fold(dh));
    }
    if (sym & 64)
    {
      // Green is predicted to change as much as red did. If the low bytes go from 100, 50 to 110,
      // 58, then dl is 10, the prediction 60 and the difference -2, coded as 254. The order of the
      // models here (2, 4, 3, 5) must match read, since they share one coded stream.
      if (sym & 4) code(2, fold(low(rgb[1]) - clamp(dl + low(last[1]))));
      if (sym & 16)
      {
        // Blue is predicted from the mean change of red and green: continuing the example, (10 +
        // 8) / 2 = 9, so a last blue of 60 predicts 69. The division drops the fraction towards
        // zero, and read must round the same way.
        dl = (dl + low(rgb[1]) - low(last[1])) / 2;
        code(4, fold(low(rgb[2]) - clamp(dl + low(last[2]))));
      }
      if (sym & 8) code(3, fold(high(rgb[1]) - clamp(dh + high(last[1]))));
      if (sym & 32)
      {
        dh = (dh + high(rgb[1]) - high(last[1])) / 2;
        code(5, fold(high(rgb[2]) - clamp(dh + high(last[2]))));
      }
    }
    // Stored for each coded point, grey ones included, because the next point's bits and
    // predictions are taken against it.
    last[0] = rgb[0];
    last[1] = rgb[1];
    last[2] = rgb[2];
    return true;
  }
  // Only the chosen byte is coded; the other one is not stored and comes back as 0.
  const I32 r = uses_lower_byte ? low(rgb[0]) : high(rgb[0]);
  const I32 g = uses_lower_byte ? low(rgb[1]) : high(rgb[1]);
  const I32 b = uses_lower_byte ? low(rgb[2]) : high(rgb[2]);
  U32 sym = 0;
  if (r != last[0]) sym |= 1;
  if (g != last[1]) sym |= 2;
  if (b != last[2]) sym |= 4;
  if (r != g || r != b) sym |= 8;
  coder.enc->putSymbol(byte_used.get(), sym);
  I32 d = 0;
  if (sym & 1)
  {
    d = r - last[0];
    code(0, fold(d));
  }
  if (sym & 8)
  {
    if (sym & 2) code(1, fold(g - clamp(d + last[1])));
    if (sym & 4)
    {
      d = (d + g - last[1]) / 2;
      code(2, fold(b - clamp(d + last[2])));
    }
  }
  last[0] = static_cast<U16>(r);
  last[1] = static_cast<U16>(g);
  last[2] = static_cast<U16>(b);
  return true;
}

bool StratumAddRGB::read(LASpoint* point)
{
  if (ignored(point)) return true;
  const U32 sym = coder.dec->getSymbol(byte_used.get());
  if (uses_both_bytes)
  {
    // Masking with 0xFF undoes fold. Going from 250 to 5 is -245, coded as 11, and 11 + 250 = 261
    // masks to 5.
    I32 lr = (sym & 1) ? static_cast<I32>((code(0, 0) + low(last[0])) & 0xFF) : low(last[0]);
    I32 hr = (sym & 2) ? static_cast<I32>((code(1, 0) + high(last[0])) & 0xFF) : high(last[0]);
    // Grey is the default: green and blue keep red's bytes unless bit 64 is set.
    I32 lg = lr, hg = hr, lb = lr, hb = hr;
    if (sym & 64)
    {
      // Rebuilt from the decoded red, this equals the writer's dl, and it is 0 when red's low byte
      // did not change.
      I32 dl = lr - low(last[0]);
      I32 dh = hr - high(last[0]);
      lg = (sym & 4) ? static_cast<I32>((code(2, 0) + clamp(dl + low(last[1]))) & 0xFF) : low(last[1]);
      if (sym & 16)
      {
        dl = (dl + lg - low(last[1])) / 2;
        lb = static_cast<I32>((code(4, 0) + clamp(dl + low(last[2]))) & 0xFF);
      }
      else
      {
        // An unchanged byte has no symbol in the stream, so it is taken from the last point.
        lb = low(last[2]);
      }
      hg = (sym & 8) ? static_cast<I32>((code(3, 0) + clamp(dh + high(last[1]))) & 0xFF) : high(last[1]);
      if (sym & 32)
      {
        dh = (dh + hg - high(last[1])) / 2;
        hb = static_cast<I32>((code(5, 0) + clamp(dh + high(last[2]))) & 0xFF);
      }
      else
      {
        hb = high(last[2]);
      }
    }
    last[0] = static_cast<U16>(lr | (hr << 8));
    last[1] = static_cast<U16>(lg | (hg << 8));
    last[2] = static_cast<U16>(lb | (hb << 8));
    point->rgb[0] = last[0];
    point->rgb[1] = last[1];
    point->rgb[2] = last[2];
    return true;
  }
  I32 r = (sym & 1) ? static_cast<I32>((code(0, 0) + last[0]) & 0xFF) : last[0];
  I32 g = r;
  I32 b = r;
  if (sym & 8)
  {
    const I32 d0 = r - last[0];
    g = (sym & 2) ? static_cast<I32>((code(1, 0) + clamp(d0 + last[1])) & 0xFF) : last[1];
    if (sym & 4)
    {
      const I32 d = (d0 + g - last[1]) / 2;
      b = static_cast<I32>((code(2, 0) + clamp(d + last[2])) & 0xFF);
    }
    else
    {
      b = last[2];
    }
  }
  last[0] = static_cast<U16>(r);
  last[1] = static_cast<U16>(g);
  last[2] = static_cast<U16>(b);
  // Puts the byte back where it came from: an upper byte of 0x12 becomes 0x1200.
  const U16 scale = uses_lower_byte ? 1 : 256;
  point->rgb[0] = static_cast<U16>(r * scale);
  point->rgb[1] = static_cast<U16>(g * scale);
  point->rgb[2] = static_cast<U16>(b * scale);
  return true;
}

bool StratumAddRGB::update_point(const LASheader* header, LASpoint* point) { return give_point_colour(header, point); }

bool StratumAddRGB::write_specialized_header(ByteStreamOut* stream)
{
  // 2 bytes for the offset itself and one for each of the two flags.
  const U16 offset_to_data = 4;
  if (!stx_io::put(stream, offset_to_data, "ERROR: writing layer specialized header offset_to_data\n")) return false;
  if (!stx_io::put(stream, uses_both_bytes, "ERROR: writing layer specialized header uses_both_bytes\n")) return false;
  return stx_io::put(stream, uses_lower_byte, "ERROR: writing layer specialized header uses_lower_byte\n");
}

bool StratumAddRGB::read_specialized_header(ByteStreamIn* stream)
{
  U16 offset_to_data = 0;
  if (!stx_io::get(stream, offset_to_data, "ERROR: reading layer add RGB compressed specialized offset_to_data\n"))
    return false;
  if (offset_to_data < 4)
  {
    print_error("ERROR: layer add RGB compressed specialized has offset_to_data %d < 4\n", offset_to_data);
    return false;
  }
  if (!stx_io::get(stream, uses_both_bytes,
                   "ERROR: reading layer add RGB compressed specialized header uses_both_bytes\n"))
    return false;
  if (!stx_io::get(stream, uses_lower_byte,
                   "ERROR: reading layer add RGB compressed specialized header uses_lower_byte\n"))
    return false;
  // Stops at the first coded byte, even when the header is longer than the 4 bytes known here.
  return stx_io::skip(stream, offset_to_data - 4, "ERROR: reading layer add RGB compressed extra bytes\n");
}
