/*
 * Codes the 20-byte POINT10 part of a point record against predictions drawn from earlier points,
 * in two stream layouts that cannot read each other, each with an encoder and a decoder. A call to
 * init comes first: it restarts the models and takes a raw item as the previous point, and each
 * write or read then codes one point and updates that state. Version 1 codes the coordinates, then
 * a mask of changed fields, then those fields; version 2 codes the mask and fields first, because
 * the return byte selects the memories its coordinates are predicted from. The models adapt as
 * they code, so encoder and decoder must use the same models, contexts, predictions and updates in
 * the same order, or everything after the first difference decodes wrongly.
 */
#include "codec/items_point10.hpp"

#include "codec/ArithmeticDecoder.hpp"
#include "codec/ArithmeticEncoder.hpp"
#include "codec/ArithmeticModel.hpp"
#include "codec/IntegerCompressor.hpp"
#include "codec/RunningMedian5.hpp"

#include <cstddef>
#include <cstring>
#include <type_traits>

namespace {

// The item as it lies in the point record (little-endian).
struct Point10
{
  I32 X;
  I32 Y;
  I32 Z;
  U16 intensity;
  U8 return_byte;  // return number bits 0-2, number of returns bits 3-5, scan direction bit 6, edge bit 7
  U8 classification_byte;
  U8 scan_angle_rank;
  U8 user_data;
  U16 point_source_ID;
};
// Items are copied to and from this struct with a single memcpy, so padding or a moved field would
// change which record bytes each field covers.
static_assert(sizeof(Point10) == 20, "the POINT10 item is 20 bytes");
static_assert(offsetof(Point10, return_byte) == 14 && offsetof(Point10, point_source_ID) == 18,
              "POINT10 field offsets");

// Slot of the intensity memory and the median windows by number of returns (row) and return
// number (column); index n * 8 + r, the low six bits of the return byte.
const U8 point10_return_map[8][8] = {
    {15, 14, 13, 12, 11, 10, 9, 8},  {14, 0, 1, 3, 6, 10, 10, 9},    {13, 1, 2, 4, 7, 11, 11, 10},
    {12, 3, 4, 5, 8, 12, 12, 11},    {11, 6, 7, 8, 9, 13, 13, 12},   {10, 10, 11, 12, 13, 14, 14, 13},
    {9, 10, 11, 12, 13, 14, 15, 14}, {8, 9, 10, 11, 12, 13, 14, 15},
};

// Slot of the Z memory: the distance |n - r| between the number of returns and the return number.
const U8 point10_return_level[8][8] = {
    {0, 1, 2, 3, 4, 5, 6, 7}, {1, 0, 1, 2, 3, 4, 5, 6}, {2, 1, 0, 1, 2, 3, 4, 5}, {3, 2, 1, 0, 1, 2, 3, 4},
    {4, 3, 2, 1, 0, 1, 2, 3}, {5, 4, 3, 2, 1, 0, 1, 2}, {6, 5, 4, 3, 2, 1, 0, 1}, {7, 6, 5, 4, 3, 2, 1, 0},
};

// Change mask bits of version 1.
const U32 V1_INTENSITY = 32, V1_RETURN_BYTE = 16, V1_CLASSIFICATION = 8, V1_SCAN_ANGLE = 4, V1_USER_DATA = 2,
          V1_POINT_SOURCE = 1;
// Change mask bits of version 2.
const U32 V2_RETURN_BYTE = 32, V2_INTENSITY = 16, V2_CLASSIFICATION = 8, V2_SCAN_ANGLE = 4, V2_USER_DATA = 2,
          V2_POINT_SOURCE = 1;

// The pair works modulo 2^32 through U32, since signed overflow is undefined in C++. Going from
// -2147483648 to 2147483647 gives the difference -1, and adding -1 to -2147483648 wraps back to
// 2147483647, so even such jumps are restored exactly.
I32 wrapping_sub(I32 a, I32 b) { return static_cast<I32>(static_cast<U32>(a) - static_cast<U32>(b)); }
I32 wrapping_add(I32 a, I32 b) { return static_cast<I32>(static_cast<U32>(a) + static_cast<U32>(b)); }

// Finds the middle value with at most three comparisons and without changing the array, whose
// order remember_diffs depends on. For {4, 9, 6}: 4 < 9, 9 is not below 6, 4 < 6, so the result is
// v[2] = 6. With equal values it returns one of the equal pair.
I32 median3(const I32 v[3])
{
  if (v[0] < v[1])
  {
    if (v[1] < v[2]) return v[1];
    if (v[0] < v[2]) return v[2];
    return v[0];
  }
  if (v[0] < v[2]) return v[0];
  if (v[1] < v[2]) return v[2];
  return v[1];
}

U32 min_u32(U32 a, U32 b) { return a < b ? a : b; }

// A model of 256 symbols per value of a byte of the previous point, made when first needed and
// restarted, not dropped, at every chunk start.
class PerValueModels
{
public:
  explicit PerValueModels(bool compress) : compress(compress) {}

  // The value must be the field of the previous point, fetched before that field is overwritten,
  // as the decoder knows nothing else at this moment. A new model gets its init here, so one made
  // late in a chunk starts in the same state as one restarted by init() and not used since. The
  // object keeps ownership of the returned model.
  ArithmeticModel* get(U8 value)
  {
    if (!models[value])
    {
      models[value].reset(new ArithmeticModel(256, compress));
      models[value]->init();
    }
    return models[value].get();
  }

  void init()
  {
    for (auto& m : models)
    {
      if (m) m->init();
    }
  }

private:
  bool compress;
  std::unique_ptr<ArithmeticModel> models[256];
};

}  // namespace

struct Point10v1State
{
  // The coder's type alone sets the direction: an ArithmeticEncoder gives compress = true,
  // anything else false. The third argument of each IntegerCompressor is its number of contexts,
  // and the contexts passed in write and read must stay below it: 20 for ic_dy and ic_z is why
  // they cap at 19.
  template <typename Coder>
  explicit Point10v1State(Coder* coder)
      : compress(std::is_same<Coder, ArithmeticEncoder>::value), m_changed_values(64, compress), m_bit_byte(compress),
        m_classification(compress), m_user_data(compress), ic_dx(coder, 32, 1, 8, 0), ic_dy(coder, 32, 20, 8, 0),
        ic_z(coder, 32, 20, 8, 0), ic_intensity(coder, 16, 1, 8, 0), ic_scan_angle_rank(coder, 8, 2, 8, 0),
        ic_point_source_ID(coder, 16, 1, 8, 0)
  {}

  // Resets what both directions share; the integer compressors are started by the caller, because
  // that call differs between encoder and decoder. With all differences at 0, the first point
  // after this is predicted to have the same X and Y as the item.
  void init(const U8* item)
  {
    for (int i = 0; i < 3; i++) last_x_diff[i] = last_y_diff[i] = 0;
    last_incr = 0;
    m_changed_values.init();
    m_bit_byte.init();
    m_classification.init();
    m_user_data.init();
    memcpy(&last, item, sizeof(Point10));
  }

  // Overwrites the oldest of the three differences, with last_incr running 0, 1, 2, 0. Both arrays
  // share the index, so an X and a Y difference must be stored together, once per point.
  void remember_diffs(I32 dx, I32 dy)
  {
    last_x_diff[last_incr] = dx;
    last_y_diff[last_incr] = dy;
    last_incr = (last_incr == 2 ? 0 : last_incr + 1);
  }

  // Has to stay ahead of the models: members are initialised in declaration order, and the models'
  // initialisers read this flag.
  bool compress;
  Point10 last;
  I32 last_x_diff[3];
  I32 last_y_diff[3];
  U32 last_incr = 0;
  ArithmeticModel m_changed_values;
  PerValueModels m_bit_byte;
  PerValueModels m_classification;
  PerValueModels m_user_data;
  IntegerCompressor ic_dx;
  IntegerCompressor ic_dy;
  IntegerCompressor ic_z;
  IntegerCompressor ic_intensity;
  IntegerCompressor ic_scan_angle_rank;
  IntegerCompressor ic_point_source_ID;
};

LASitemEncoderPOINT10v1::LASitemEncoderPOINT10v1(ArithmeticEncoder* enc) : enc(enc), state(new Point10v1State(enc)) {}

LASitemEncoderPOINT10v1::~LASitemEncoderPOINT10v1() = default;

bool LASitemEncoderPOINT10v1::init(const U8* item, U32&)
{
  Point10v1State& s = *state;
  s.ic_dx.initCompressor();
  s.ic_dy.initCompressor();
  s.ic_z.initCompressor();
  s.ic_intensity.initCompressor();
  s.ic_scan_angle_rank.initCompressor();
  s.ic_point_source_ID.initCompressor();
  s.init(item);
  return true;
}

// Every prediction reads s.last as the previous point left it, so the state is only moved on to p
// after the last field is coded.
bool LASitemEncoderPOINT10v1::write(const U8* item, U32&)
{
  Point10v1State& s = *state;
  Point10 p;
  memcpy(&p, item, sizeof(Point10));

  // X and Y against the median of the last three differences, Z against the last Z
  I32 median_x = median3(s.last_x_diff);
  I32 median_y = median3(s.last_y_diff);
  I32 diff_x = wrapping_sub(p.X, s.last.X);
  I32 diff_y = wrapping_sub(p.Y, s.last.Y);
  s.ic_dx.compress(median_x, diff_x, 0);
  // The k reported for the X difference picks the context for Y, and the mean of both picks the
  // one for Z, so a large jump in X and Y is kept apart from small steps. With 6 for X and 9 for
  // Y, Y uses context 6 and Z uses (6 + 9) / 2 = 7. The decoder gets the same numbers, since it
  // has decoded X and Y by then.
  U32 k_bits = s.ic_dx.last_k();
  s.ic_dy.compress(median_y, diff_y, min_u32(k_bits, 19));
  k_bits = (k_bits + s.ic_dy.last_k()) / 2;
  s.ic_z.compress(s.last.Z, p.Z, min_u32(k_bits, 19));

  // which of the other fields changed, then each changed one
  U32 changed = ((p.intensity != s.last.intensity) ? V1_INTENSITY : 0) |
                ((p.return_byte != s.last.return_byte) ? V1_RETURN_BYTE : 0) |
                ((p.classification_byte != s.last.classification_byte) ? V1_CLASSIFICATION : 0) |
                ((p.scan_angle_rank != s.last.scan_angle_rank) ? V1_SCAN_ANGLE : 0) |
                ((p.user_data != s.last.user_data) ? V1_USER_DATA : 0) |
                ((p.point_source_ID != s.last.point_source_ID) ? V1_POINT_SOURCE : 0);
  // Six flags make one of 64 symbols, so a point with none of these fields changed costs a single
  // symbol here. A change of intensity and user data alone gives 32 + 2 = 34, and the values then
  // follow in the order of the tests below.
  enc->putSymbol(&s.m_changed_values, changed);
  if (changed & V1_INTENSITY) s.ic_intensity.compress(s.last.intensity, p.intensity, 0);
  if (changed & V1_RETURN_BYTE) enc->putSymbol(s.m_bit_byte.get(s.last.return_byte), p.return_byte);
  if (changed & V1_CLASSIFICATION)
    enc->putSymbol(s.m_classification.get(s.last.classification_byte), p.classification_byte);
  // k_bits is still the X and Y mean from above, which ties this field to the coordinates: points
  // that barely moved (mean below 3) use context 1, others context 0.
  if (changed & V1_SCAN_ANGLE)
    s.ic_scan_angle_rank.compress(s.last.scan_angle_rank, p.scan_angle_rank, k_bits < 3 ? 1 : 0);
  if (changed & V1_USER_DATA) enc->putSymbol(s.m_user_data.get(s.last.user_data), p.user_data);
  if (changed & V1_POINT_SOURCE) s.ic_point_source_ID.compress(s.last.point_source_ID, p.point_source_ID, 0);

  s.remember_diffs(diff_x, diff_y);
  s.last = p;
  return true;
}

LASitemDecoderPOINT10v1::LASitemDecoderPOINT10v1(ArithmeticDecoder* dec) : dec(dec), state(new Point10v1State(dec)) {}

LASitemDecoderPOINT10v1::~LASitemDecoderPOINT10v1() = default;

bool LASitemDecoderPOINT10v1::init(const U8* item, U32&)
{
  Point10v1State& s = *state;
  s.ic_dx.initDecompressor();
  s.ic_dy.initDecompressor();
  s.ic_z.initDecompressor();
  s.ic_intensity.initDecompressor();
  s.ic_scan_angle_rank.initDecompressor();
  s.ic_point_source_ID.initDecompressor();
  s.init(item);
  return true;
}

// Mirrors the encoder's write, but updates s.last in place. That works because each field is
// predicted from its own old value, which is read before it is replaced; fields whose mask bit is
// clear simply keep the previous point's value.
void LASitemDecoderPOINT10v1::read(U8* item, U32&)
{
  Point10v1State& s = *state;

  I32 median_x = median3(s.last_x_diff);
  I32 median_y = median3(s.last_y_diff);
  I32 diff_x = s.ic_dx.decompress(median_x, 0);
  s.last.X = wrapping_add(s.last.X, diff_x);
  U32 k_bits = s.ic_dx.last_k();
  I32 diff_y = s.ic_dy.decompress(median_y, min_u32(k_bits, 19));
  s.last.Y = wrapping_add(s.last.Y, diff_y);
  k_bits = (k_bits + s.ic_dy.last_k()) / 2;
  s.last.Z = s.ic_z.decompress(s.last.Z, min_u32(k_bits, 19));

  U32 changed = dec->getSymbol(&s.m_changed_values);
  if (changed)
  {
    if (changed & V1_INTENSITY) s.last.intensity = static_cast<U16>(s.ic_intensity.decompress(s.last.intensity, 0));
    if (changed & V1_RETURN_BYTE)
      s.last.return_byte = static_cast<U8>(dec->getSymbol(s.m_bit_byte.get(s.last.return_byte)));
    if (changed & V1_CLASSIFICATION)
      s.last.classification_byte = static_cast<U8>(dec->getSymbol(s.m_classification.get(s.last.classification_byte)));
    if (changed & V1_SCAN_ANGLE)
      s.last.scan_angle_rank =
          static_cast<U8>(s.ic_scan_angle_rank.decompress(s.last.scan_angle_rank, k_bits < 3 ? 1 : 0));
    if (changed & V1_USER_DATA) s.last.user_data = static_cast<U8>(dec->getSymbol(s.m_user_data.get(s.last.user_data)));
    if (changed & V1_POINT_SOURCE)
      s.last.point_source_ID = static_cast<U16>(s.ic_point_source_ID.decompress(s.last.point_source_ID, 0));
  }

  // Stores the decoded differences, not the medians, so that the next medians match those of the
  // encoder.
  s.remember_diffs(diff_x, diff_y);
  memcpy(item, &s.last, sizeof(Point10));
}

// State of version 2, where points are predicted from earlier points with a similar return number
// and number of returns, as neighbours in the file may come from different surfaces. Intensity and
// the X and Y differences have 16 slots chosen by point10_return_map, Z has 8 chosen by
// point10_return_level.
struct Point10v2State
{
  template <typename Coder>
  explicit Point10v2State(Coder* coder)
      : compress(std::is_same<Coder, ArithmeticEncoder>::value),
        m_changed_values(64, compress), m_scan_angle_rank{ArithmeticModel(256, compress),
                                                          ArithmeticModel(256, compress)},
        m_bit_byte(compress), m_classification(compress), m_user_data(compress), ic_intensity(coder, 16, 4, 8, 0),
        ic_point_source_ID(coder, 16, 1, 8, 0), ic_dx(coder, 32, 2, 8, 0), ic_dy(coder, 32, 22, 8, 0),
        ic_z(coder, 32, 20, 8, 0)
  {}

  // Intensities and heights restart at 0 and are not taken from the item, so the first point in
  // each slot is coded against 0. The item only supplies the previous X and Y and the other fields
  // kept in last.
  void init(const U8* item)
  {
    for (int i = 0; i < 16; i++)
    {
      last_x_diff_median5[i].init();
      last_y_diff_median5[i].init();
      last_intensity[i] = 0;
    }
    for (int i = 0; i < 8; i++) last_height[i] = 0;
    m_changed_values.init();
    m_scan_angle_rank[0].init();
    m_scan_angle_rank[1].init();
    m_bit_byte.init();
    m_classification.init();
    m_user_data.init();
    memcpy(&last, item, sizeof(Point10));
  }

  // Declared first because the initialisers of the models below read it.
  bool compress;
  Point10 last;
  U16 last_intensity[16];
  RunningMedian5 last_x_diff_median5[16];
  RunningMedian5 last_y_diff_median5[16];
  I32 last_height[8];
  ArithmeticModel m_changed_values;
  ArithmeticModel m_scan_angle_rank[2];
  PerValueModels m_bit_byte;
  PerValueModels m_classification;
  PerValueModels m_user_data;
  IntegerCompressor ic_intensity;
  IntegerCompressor ic_point_source_ID;
  IntegerCompressor ic_dx;
  IntegerCompressor ic_dy;
  IntegerCompressor ic_z;
};

LASitemEncoderPOINT10v2::LASitemEncoderPOINT10v2(ArithmeticEncoder* enc) : enc(enc), state(new Point10v2State(enc)) {}

LASitemEncoderPOINT10v2::~LASitemEncoderPOINT10v2() = default;

bool LASitemEncoderPOINT10v2::init(const U8* item, U32&)
{
  Point10v2State& s = *state;
  s.ic_intensity.initCompressor();
  s.ic_point_source_ID.initCompressor();
  s.ic_dx.initCompressor();
  s.ic_dy.initCompressor();
  s.ic_z.initCompressor();
  s.init(item);
  return true;
}

bool LASitemEncoderPOINT10v2::write(const U8* item, U32&)
{
  Point10v2State& s = *state;
  Point10 p;
  memcpy(&p, item, sizeof(Point10));

  // The slots come from the new point's return byte, not the previous one's. A return byte of 17
  // holds r = 1 and n = 2, which gives intensity and median slot m = 1 and height slot l = 1.
  U32 r = p.return_byte & 7;
  U32 n = (p.return_byte >> 3) & 7;
  U32 m = point10_return_map[n][r];
  U32 l = point10_return_level[n][r];

  // Intensity is compared with the memory of slot m, while the other fields are compared with the
  // previous point. Its bit can therefore be clear although the intensity differs from that of the
  // point just before.
  U32 changed = ((s.last.return_byte != p.return_byte) ? V2_RETURN_BYTE : 0) |
                ((s.last_intensity[m] != p.intensity) ? V2_INTENSITY : 0) |
                ((s.last.classification_byte != p.classification_byte) ? V2_CLASSIFICATION : 0) |
                ((s.last.scan_angle_rank != p.scan_angle_rank) ? V2_SCAN_ANGLE : 0) |
                ((s.last.user_data != p.user_data) ? V2_USER_DATA : 0) |
                ((s.last.point_source_ID != p.point_source_ID) ? V2_POINT_SOURCE : 0);
  enc->putSymbol(&s.m_changed_values, changed);

  // Goes out ahead of the other fields because the decoder needs it to find m, l and n, and also
  // the scan direction used below.
  if (changed & V2_RETURN_BYTE) enc->putSymbol(s.m_bit_byte.get(s.last.return_byte), p.return_byte);
  if (changed & V2_INTENSITY)
  {
    // Slots 0, 1 and 2 have a context each and slots 3 to 15 share context 3, which fills the four
    // contexts of ic_intensity.
    s.ic_intensity.compress(s.last_intensity[m], p.intensity, min_u32(m, 3));
    s.last_intensity[m] = p.intensity;
  }
  if (changed & V2_CLASSIFICATION)
    enc->putSymbol(s.m_classification.get(s.last.classification_byte), p.classification_byte);
  if (changed & V2_SCAN_ANGLE)
  {
    U32 direction = (p.return_byte >> 6) & 1;
    // The difference is taken modulo 256 so that it fits the model's 256 symbols. From 250 to 3 it
    // is 9, and the decoder's 9 + 250 = 259 is cut back to 3.
    enc->putSymbol(&s.m_scan_angle_rank[direction], static_cast<U8>(p.scan_angle_rank - s.last.scan_angle_rank));
  }
  if (changed & V2_USER_DATA) enc->putSymbol(s.m_user_data.get(s.last.user_data), p.user_data);
  if (changed & V2_POINT_SOURCE) s.ic_point_source_ID.compress(s.last.point_source_ID, p.point_source_ID, 0);

  // X and Y against the running median of their differences for this kind of return
  I32 diff = wrapping_sub(p.X, s.last.X);
  // The median is read before the new difference is added, as the decoder only has that difference
  // after decoding it. Points with n == 1 use context 1, the rest context 0.
  s.ic_dx.compress(s.last_x_diff_median5[m].get(), diff, n == 1);
  s.last_x_diff_median5[m].add(diff);
  U32 k_bits = s.ic_dx.last_k();
  diff = wrapping_sub(p.Y, s.last.Y);
  // The lowest bit of the context tells n == 1 from the rest, and the even part is k rounded down
  // to even and capped at 20, so contexts run from 0 to 21. With k = 7 and n = 1 it is 1 + 6 = 7;
  // with k = 25 and n = 2 it is 20.
  s.ic_dy.compress(s.last_y_diff_median5[m].get(), diff, (n == 1) + (k_bits < 20 ? (k_bits & ~1u) : 20));
  s.last_y_diff_median5[m].add(diff);

  // Z against the last Z of this return level
  k_bits = (s.ic_dx.last_k() + s.ic_dy.last_k()) / 2;
  // Built like the Y context from the mean of both k values, but capped at 18, as ic_z has only 20
  // contexts. With k values 9 and 12 the mean is 10, giving context 10 for n = 3 and 11 for n = 1.
  s.ic_z.compress(s.last_height[l], p.Z, (n == 1) + (k_bits < 18 ? (k_bits & ~1u) : 18));
  s.last_height[l] = p.Z;

  s.last = p;
  return true;
}

LASitemDecoderPOINT10v2::LASitemDecoderPOINT10v2(ArithmeticDecoder* dec) : dec(dec), state(new Point10v2State(dec)) {}

LASitemDecoderPOINT10v2::~LASitemDecoderPOINT10v2() = default;

bool LASitemDecoderPOINT10v2::init(const U8* item, U32&)
{
  Point10v2State& s = *state;
  s.ic_intensity.initDecompressor();
  s.ic_point_source_ID.initDecompressor();
  s.ic_dx.initDecompressor();
  s.ic_dy.initDecompressor();
  s.ic_z.initDecompressor();
  s.init(item);
  // intensity is predicted from the memory only; the first point's value is never used
  s.last.intensity = 0;
  return true;
}

void LASitemDecoderPOINT10v2::read(U8* item, U32&)
{
  Point10v2State& s = *state;
  U32 r, n, m, l;

  U32 changed = dec->getSymbol(&s.m_changed_values);
  if (changed)
  {
    if (changed & V2_RETURN_BYTE)
      s.last.return_byte = static_cast<U8>(dec->getSymbol(s.m_bit_byte.get(s.last.return_byte)));

    r = s.last.return_byte & 7;
    n = (s.last.return_byte >> 3) & 7;
    m = point10_return_map[n][r];
    l = point10_return_level[n][r];

    if (changed & V2_INTENSITY)
    {
      s.last.intensity = static_cast<U16>(s.ic_intensity.decompress(s.last_intensity[m], min_u32(m, 3)));
      s.last_intensity[m] = s.last.intensity;
    }
    else
    {
      // A clear bit means the intensity equals the memory of slot m, not that of the previous
      // point. If the last point was in slot 0 with 100 and this one is in slot 1, whose memory
      // holds 40, the result is 40.
      s.last.intensity = s.last_intensity[m];
    }
    if (changed & V2_CLASSIFICATION)
      s.last.classification_byte = static_cast<U8>(dec->getSymbol(s.m_classification.get(s.last.classification_byte)));
    if (changed & V2_SCAN_ANGLE)
    {
      // Uses the return byte just decoded, the same one the encoder took the direction from.
      U32 direction = (s.last.return_byte >> 6) & 1;
      U32 val = dec->getSymbol(&s.m_scan_angle_rank[direction]);
      s.last.scan_angle_rank = static_cast<U8>(val + s.last.scan_angle_rank);
    }
    if (changed & V2_USER_DATA) s.last.user_data = static_cast<U8>(dec->getSymbol(s.m_user_data.get(s.last.user_data)));
    if (changed & V2_POINT_SOURCE)
      s.last.point_source_ID = static_cast<U16>(s.ic_point_source_ID.decompress(s.last.point_source_ID, 0));
  }
  else
  {
    // Intensity needs no update here: the return byte is unchanged, so m is the previous point's
    // slot and its memory already equals s.last.intensity. For the first point after init this
    // holds because both are 0.
    r = s.last.return_byte & 7;
    n = (s.last.return_byte >> 3) & 7;
    m = point10_return_map[n][r];
    l = point10_return_level[n][r];
  }

  // From here the steps run as in write: each median is read, the difference decoded and then
  // added to the same slot, before its k is used for the next coordinate.
  I32 diff = s.ic_dx.decompress(s.last_x_diff_median5[m].get(), n == 1);
  s.last.X = wrapping_add(s.last.X, diff);
  s.last_x_diff_median5[m].add(diff);
  U32 k_bits = s.ic_dx.last_k();
  diff = s.ic_dy.decompress(s.last_y_diff_median5[m].get(), (n == 1) + (k_bits < 20 ? (k_bits & ~1u) : 20));
  s.last.Y = wrapping_add(s.last.Y, diff);
  s.last_y_diff_median5[m].add(diff);

  k_bits = (s.ic_dx.last_k() + s.ic_dy.last_k()) / 2;
  // The prediction is the last height of level l, which can be older than the previous point, so
  // the new Z must go into both s.last and that slot.
  s.last.Z = s.ic_z.decompress(s.last_height[l], (n == 1) + (k_bits < 18 ? (k_bits & ~1u) : 18));
  s.last_height[l] = s.last.Z;

  memcpy(item, &s.last, sizeof(Point10));
}
