#include "codec/items_point14.hpp"

#include "codec/IntegerCompressor.hpp"
#include "codec/RunningMedian5.hpp"
#include "codec/items_gpstime14.hpp"
#include "codec/point14_record.hpp"
#include "pointlib/LASpoint.hpp"

#include <cstring>
#include <type_traits>

namespace {

// The nine layers in the order of their sizes and bytes in a chunk. Layer i > 0 is requested by
// bit i - 1 of the decompress-selective mask.
enum Layer : U32
{
  LAYER_BASE = 0,
  LAYER_Z,
  LAYER_CLASSIFICATION,
  LAYER_FLAGS,
  LAYER_INTENSITY,
  LAYER_SCAN_ANGLE,
  LAYER_USER_DATA,
  LAYER_POINT_SOURCE,
  LAYER_GPS_TIME,
  NUM_LAYERS
};

// Bits of the change mask.
constexpr U32 CHANGED_RETURN_NUMBER = 0x03;  // two bits: 0 same, 1 next, 2 previous, 3 other
constexpr U32 CHANGED_NUMBER_OF_RETURNS = 1 << 2;
constexpr U32 CHANGED_SCAN_ANGLE = 1 << 3;
constexpr U32 CHANGED_GPS_TIME = 1 << 4;
constexpr U32 CHANGED_POINT_SOURCE = 1 << 5;
constexpr U32 CHANGED_SCANNER_CHANNEL = 1 << 6;

// Which X/Y median window a point uses, by number of returns (row) and return number (column).
constexpr U8 return_map[16][16] = {
    {0, 1, 2, 3, 4, 5, 3, 4, 4, 5, 5, 5, 5, 5, 5, 5}, {1, 0, 1, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3},
    {2, 1, 2, 4, 4, 4, 4, 4, 4, 4, 4, 3, 3, 3, 3, 3}, {3, 3, 4, 5, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4},
    {4, 3, 4, 4, 5, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4}, {5, 3, 4, 4, 4, 5, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4},
    {3, 3, 4, 4, 4, 4, 5, 4, 4, 4, 4, 4, 4, 4, 4, 4}, {4, 3, 4, 4, 4, 4, 4, 5, 4, 4, 4, 4, 4, 4, 4, 4},
    {4, 3, 4, 4, 4, 4, 4, 4, 5, 4, 4, 4, 4, 4, 4, 4}, {5, 3, 4, 4, 4, 4, 4, 4, 4, 5, 4, 4, 4, 4, 4, 4},
    {5, 3, 4, 4, 4, 4, 4, 4, 4, 4, 5, 4, 4, 4, 4, 4}, {5, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 4, 4, 4},
    {5, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 4, 4}, {5, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 4},
    {5, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5}, {5, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5}};

// Which Z memory a point uses: how far its return number is from its number of returns, at most 7.
U32 return_level(U32 n, U32 r)
{
  U32 level = (n > r) ? n - r : r - n;
  return level < 7 ? level : 7;
}

// 0 other, 1 last, 2 first, 3 single return
U32 return_class(U32 n, U32 r) { return (r >= n ? 1 : 0) + (r == 1 ? 2 : 0); }

I32 wrapping_add(I32 a, I32 b) { return static_cast<I32>(static_cast<U32>(a) + static_cast<U32>(b)); }

I32 wrapping_sub(I32 a, I32 b) { return static_cast<I32>(static_cast<U32>(a) - static_cast<U32>(b)); }

// the legacy scan angle rank from the scan angle in steps of 0.006 degree, rounded half away from
// zero in single precision and clamped to the I8 range
I8 scan_angle_rank_of(I16 scan_angle)
{
  const F32 degrees = static_cast<F32>(scan_angle) * 0.006f;
  const I32 rank = (degrees >= 0.0f) ? static_cast<I32>(degrees + 0.5f) : static_cast<I32>(degrees - 0.5f);
  if (rank < -128) return -128;
  if (rank > 127) return 127;
  return static_cast<I8>(rank);
}

}  // namespace

// The point fields the coders read and write: the extended fields they code and the legacy fields
// the decoder derives from them. The GPS time is kept as its 64-bit pattern.
struct Point14Fields
{
  I32 X = 0;
  I32 Y = 0;
  I32 Z = 0;
  U16 intensity = 0;
  U8 return_number = 0;
  U8 number_of_returns = 0;
  U8 scan_direction_flag = 0;
  U8 edge_of_flight_line = 0;
  U8 classification = 0;
  U8 synthetic_flag = 0;
  U8 keypoint_flag = 0;
  U8 withheld_flag = 0;
  I8 scan_angle_rank = 0;
  U8 user_data = 0;
  U16 point_source_ID = 0;
  I16 extended_scan_angle = 0;
  U8 extended_scanner_channel = 0;
  U8 extended_classification_flags = 0;
  U8 extended_classification = 0;
  U8 extended_return_number = 0;
  U8 extended_number_of_returns = 0;
  U64 gps_time = 0;

  // classification flags, scan direction and edge of flight line as one 6-bit value
  U32 flags() const
  {
    return (static_cast<U32>(edge_of_flight_line) << 5) | (static_cast<U32>(scan_direction_flag) << 4) |
           extended_classification_flags;
  }

  // The coded fields are taken as the point's raw record holds them (the record that starts a chunk
  // and that a LAS file gets), whatever its legacy and extended fields say, so that every point
  // decodes to that record. The legacy fields are not coded and stay as they are.
  void load_coded(const U8* item)
  {
    const LASpoint* point = reinterpret_cast<const LASpoint*>(item);
    X = point->X;
    Y = point->Y;
    Z = point->Z;
    intensity = point->intensity;
    user_data = point->user_data;
    point_source_ID = point->point_source_ID;
    const Point14Shared shared = point14_shared_from_bytes(item);
    scan_direction_flag = (shared.flags >> 6) & 1;
    edge_of_flight_line = shared.flags >> 7;
    extended_classification_flags = shared.flags & 0x0F;
    extended_scanner_channel = (shared.flags >> 4) & 0x03;
    extended_classification = shared.classification;
    extended_return_number = shared.returns & 0x0F;
    extended_number_of_returns = shared.returns >> 4;
    extended_scan_angle = shared.scan_angle;
    std::memcpy(&gps_time, &point->gps_time, 8);
  }

  // The first point of a decoded chunk: the coded fields and the legacy ones, which the further points
  // keep until the layer that holds them changes.
  void load(const U8* item)
  {
    load_coded(item);
    const LASpoint* point = reinterpret_cast<const LASpoint*>(item);
    return_number = point->return_number;
    number_of_returns = point->number_of_returns;
    classification = point->classification;
    synthetic_flag = point->synthetic_flag;
    keypoint_flag = point->keypoint_flag;
    withheld_flag = point->withheld_flag;
    scan_angle_rank = point->scan_angle_rank;
  }

  void store(U8* item) const
  {
    LASpoint* point = reinterpret_cast<LASpoint*>(item);
    point->X = X;
    point->Y = Y;
    point->Z = Z;
    point->intensity = intensity;
    point->return_number = return_number;
    point->number_of_returns = number_of_returns;
    point->scan_direction_flag = scan_direction_flag;
    point->edge_of_flight_line = edge_of_flight_line;
    point->classification = classification;
    point->synthetic_flag = synthetic_flag;
    point->keypoint_flag = keypoint_flag;
    point->withheld_flag = withheld_flag;
    point->scan_angle_rank = scan_angle_rank;
    point->user_data = user_data;
    point->point_source_ID = point_source_ID;
    point->extended_scan_angle = extended_scan_angle;
    point->extended_scanner_channel = extended_scanner_channel;
    point->extended_classification_flags = extended_classification_flags;
    point->extended_classification = extended_classification;
    point->extended_return_number = extended_return_number;
    point->extended_number_of_returns = extended_number_of_returns;
    std::memcpy(&point->gps_time, &gps_time, 8);
  }
};

// One channel context: the channel's previous point, the memories predicted from, and the models,
// each coding with the arithmetic coder of its layer. Models are made at the context's first start
// (the large per-value sets only for the values that occur) and reset at every start.
struct Point14Context
{
  bool is_unused = true;
  Point14Fields last_point;
  bool last_gps_time_changed = false;
  U16 intensity_memory[8] = {};
  RunningMedian5 dx_medians[12];
  RunningMedian5 dy_medians[12];
  I32 z_memory[8] = {};

  // base layer
  std::unique_ptr<ArithmeticModel> change_mask[8];
  std::unique_ptr<ArithmeticModel> scanner_channel;
  std::unique_ptr<ArithmeticModel> number_of_returns[16];
  std::unique_ptr<ArithmeticModel> return_number[16];
  std::unique_ptr<ArithmeticModel> same_time_return;
  std::unique_ptr<IntegerCompressor> x_compressor;
  std::unique_ptr<IntegerCompressor> y_compressor;
  // the other layers, one each
  std::unique_ptr<IntegerCompressor> z_compressor;
  std::unique_ptr<ArithmeticModel> classification[64];
  std::unique_ptr<ArithmeticModel> flags[64];
  std::unique_ptr<IntegerCompressor> intensity_compressor;
  std::unique_ptr<IntegerCompressor> scan_angle_compressor;
  std::unique_ptr<ArithmeticModel> user_data[64];
  std::unique_ptr<IntegerCompressor> point_source_compressor;
  GpsTime14Predictor gps;

  // Starts the context from a seed point: models made on first use, every existing model and
  // compressor reset, the memories filled from the seed. The compressors of layers not in wanted
  // (a decoder's unrequested layers, which it never decodes) are neither made nor reset.
  template <class Coder>
  void start(Coder* const* coders, const bool* wanted, const Point14Fields& seed)
  {
    constexpr bool compress = std::is_same<Coder, ArithmeticEncoder>::value;
    if (!change_mask[0])
    {
      for (auto& model : change_mask) symbol_model(model, 128, compress);
      symbol_model(scanner_channel, 3, compress);
      symbol_model(same_time_return, 13, compress);
      x_compressor = std::make_unique<IntegerCompressor>(coders[LAYER_BASE], 32, 2, 8, 0);
      y_compressor = std::make_unique<IntegerCompressor>(coders[LAYER_BASE], 32, 22, 8, 0);
      z_compressor = std::make_unique<IntegerCompressor>(coders[LAYER_Z], 32, 20, 8, 0);
      intensity_compressor = std::make_unique<IntegerCompressor>(coders[LAYER_INTENSITY], 16, 4, 8, 0);
      scan_angle_compressor = std::make_unique<IntegerCompressor>(coders[LAYER_SCAN_ANGLE], 16, 2, 8, 0);
      point_source_compressor = std::make_unique<IntegerCompressor>(coders[LAYER_POINT_SOURCE], 16, 1, 8, 0);
    }
    reset_models(change_mask, 8);
    reset_models(&scanner_channel, 1);
    reset_models(number_of_returns, 16);
    reset_models(return_number, 16);
    reset_models(&same_time_return, 1);
    reset_models(classification, 64);
    reset_models(flags, 64);
    reset_models(user_data, 64);
    x_compressor->init();
    y_compressor->init();
    if (wanted[LAYER_Z]) z_compressor->init();
    if (wanted[LAYER_INTENSITY]) intensity_compressor->init();
    if (wanted[LAYER_SCAN_ANGLE]) scan_angle_compressor->init();
    if (wanted[LAYER_POINT_SOURCE]) point_source_compressor->init();
    if (wanted[LAYER_GPS_TIME]) gps.start(coders[LAYER_GPS_TIME]);

    for (auto& median : dx_medians) median.init();
    for (auto& median : dy_medians) median.init();
    for (auto& memory : z_memory) memory = seed.Z;
    for (auto& memory : intensity_memory) memory = seed.intensity;
    gps.seed(seed.gps_time);
    last_point = seed;
    last_gps_time_changed = false;
    is_unused = false;
  }

  static void reset_models(std::unique_ptr<ArithmeticModel>* models, U32 count)
  {
    for (U32 i = 0; i < count; i++)
    {
      if (models[i]) models[i]->init();
    }
  }

  // previous-return class: first return, last return, GPS time changed
  U32 previous_return_class() const
  {
    return (last_point.extended_return_number == 1 ? 1 : 0) +
           (last_point.extended_return_number >= last_point.extended_number_of_returns ? 2 : 0) +
           (last_gps_time_changed ? 4 : 0);
  }
};

// ---------------------------------------------------------------------------------------------
// Decoder
// ---------------------------------------------------------------------------------------------

LASitemDecoderPOINT14v3::LASitemDecoderPOINT14v3(ArithmeticDecoder* dec, U32 decompress_selective)
    : carrier(dec), layers(NUM_LAYERS), contexts(std::make_unique<Point14Context[]>(LAYERED_CONTEXTS))
{
  requested[LAYER_BASE] = true;
  for (U32 layer = LAYER_Z; layer < NUM_LAYERS; layer++) requested[layer] = (decompress_selective >> (layer - 1)) & 1;
}

LASitemDecoderPOINT14v3::~LASitemDecoderPOINT14v3() = default;

bool LASitemDecoderPOINT14v3::read_layer_sizes()
{
  base_loaded = false;
  ByteStreamIn* in = carrier->getByteStreamIn();
  if (in == nullptr) return false;
  layers.read_sizes(in);
  return true;
}

bool LASitemDecoderPOINT14v3::init(const U8* item, U32& context)
{
  base_loaded = false;
  ByteStreamIn* in = carrier->getByteStreamIn();
  if (in == nullptr || !layers.load(in, requested)) return false;
  base_loaded = layers.changed(LAYER_BASE);

  for (U32 c = 0; c < LAYERED_CONTEXTS; c++) contexts[c].is_unused = true;
  Point14Fields first;
  first.load(item);
  current_context = first.extended_scanner_channel;
  context = current_context;
  start_context(current_context, first);
  return true;
}

void LASitemDecoderPOINT14v3::start_context(U32 context, const Point14Fields& seed)
{
  ArithmeticDecoder* coders[NUM_LAYERS];
  for (U32 layer = 0; layer < NUM_LAYERS; layer++) coders[layer] = layers.decoder(layer);
  contexts[context].start(coders, requested, seed);
}

void LASitemDecoderPOINT14v3::read_gps_time() { contexts[current_context].gps.decode(layers.decoder(LAYER_GPS_TIME)); }

namespace {

// The number of returns and the return number of the context's point as the change mask says they
// changed, and the legacy fields derived from them.
inline void read_returns(ArithmeticDecoder* base, Point14Context& c, U32 change_mask)
{
  Point14Fields& p = c.last_point;
  U32 n = p.extended_number_of_returns;
  U32 r = p.extended_return_number;
  if (change_mask & CHANGED_NUMBER_OF_RETURNS)
  {
    n = base->getSymbol(symbol_model(c.number_of_returns[n], 16, false));
    p.extended_number_of_returns = static_cast<U8>(n);
  }
  switch (change_mask & CHANGED_RETURN_NUMBER)
  {
  case 1: r = (r + 1) & 15; break;
  case 2: r = (r + 15) & 15; break;
  case 3:
    if (change_mask & CHANGED_GPS_TIME)
      r = base->getSymbol(symbol_model(c.return_number[r], 16, false));
    else
      r = (r + base->getSymbol(c.same_time_return.get()) + 2) & 15;
    break;
  default: break;
  }
  p.extended_return_number = static_cast<U8>(r);
  if (n <= 7)
  {
    p.number_of_returns = static_cast<U8>(n);
    p.return_number = static_cast<U8>(r & 7);
  }
  else
  {
    p.number_of_returns = 7;
    p.return_number = static_cast<U8>(r <= 6 ? r : (r >= n ? 7 : 6));
  }
}

}  // namespace

void LASitemDecoderPOINT14v3::read(U8* item, U32& context)
{
  // a further point in a chunk whose base layer is empty: the chunk is corrupt
  if (!base_loaded) throw 4711;
  ArithmeticDecoder* base = layers.decoder(LAYER_BASE);

  Point14Context* c = &contexts[current_context];
  const U32 change_mask = base->getSymbol(c->change_mask[c->previous_return_class()].get());

  if (change_mask & CHANGED_SCANNER_CHANNEL)
  {
    // the point belongs to another channel: continue that channel's context, or start it from the
    // point of the channel being left
    const U32 next = (current_context + base->getSymbol(c->scanner_channel.get()) + 1) & 3;
    if (contexts[next].is_unused) start_context(next, c->last_point);
    current_context = next;
    context = next;
    c = &contexts[next];
    c->last_point.extended_scanner_channel = static_cast<U8>(next);
  }
  Point14Fields& p = c->last_point;
  const bool gps_time_changed = (change_mask & CHANGED_GPS_TIME) != 0;

  read_returns(base, *c, change_mask);
  const U32 n = p.extended_number_of_returns;
  const U32 r = p.extended_return_number;

  const U32 median = 2 * return_map[n][r] + (gps_time_changed ? 1 : 0);
  const U32 single = (n == 1) ? 1 : 0;

  // X and Y
  I32 diff = c->x_compressor->decompress(c->dx_medians[median].get(), single);
  p.X = wrapping_add(p.X, diff);
  c->dx_medians[median].add(diff);
  const U32 kx = c->x_compressor->last_k();
  diff = c->y_compressor->decompress(c->dy_medians[median].get(), single + (kx < 20 ? (kx & ~1u) : 20));
  p.Y = wrapping_add(p.Y, diff);
  c->dy_medians[median].add(diff);

  // Z
  if (layers.changed(LAYER_Z))
  {
    const U32 k = (kx + c->y_compressor->last_k()) / 2;
    const U32 level = return_level(n, r);
    p.Z = c->z_compressor->decompress(c->z_memory[level], single + (k < 18 ? (k & ~1u) : 18));
    c->z_memory[level] = p.Z;
  }

  const U32 returns = return_class(n, r);

  if (layers.changed(LAYER_CLASSIFICATION))
  {
    const U32 index = 2 * (p.extended_classification & 31) + (returns == 3 ? 1 : 0);
    p.extended_classification = static_cast<U8>(
        layers.decoder(LAYER_CLASSIFICATION)->getSymbol(symbol_model(c->classification[index], 256, false)));
    // the legacy class holds only classes below 32, as when the record is read raw
    p.classification = (p.extended_classification < 32) ? p.extended_classification : 0;
  }

  if (layers.changed(LAYER_FLAGS))
  {
    const U32 f = layers.decoder(LAYER_FLAGS)->getSymbol(symbol_model(c->flags[p.flags()], 64, false));
    p.edge_of_flight_line = (f >> 5) & 1;
    p.scan_direction_flag = (f >> 4) & 1;
    p.extended_classification_flags = f & 15;
    p.synthetic_flag = f & 1;
    p.keypoint_flag = (f >> 1) & 1;
    p.withheld_flag = (f >> 2) & 1;
  }

  if (layers.changed(LAYER_INTENSITY))
  {
    const U32 index = 2 * returns + (gps_time_changed ? 1 : 0);
    p.intensity = static_cast<U16>(c->intensity_compressor->decompress(c->intensity_memory[index], returns));
    c->intensity_memory[index] = p.intensity;
  }

  if (layers.changed(LAYER_SCAN_ANGLE) && (change_mask & CHANGED_SCAN_ANGLE))
  {
    p.extended_scan_angle = static_cast<I16>(
        static_cast<U16>(c->scan_angle_compressor->decompress(p.extended_scan_angle, gps_time_changed ? 1 : 0)));
    p.scan_angle_rank = scan_angle_rank_of(p.extended_scan_angle);
  }

  if (layers.changed(LAYER_USER_DATA))
  {
    p.user_data = static_cast<U8>(
        layers.decoder(LAYER_USER_DATA)->getSymbol(symbol_model(c->user_data[p.user_data / 4], 256, false)));
  }

  if (layers.changed(LAYER_POINT_SOURCE) && (change_mask & CHANGED_POINT_SOURCE))
  {
    p.point_source_ID = static_cast<U16>(c->point_source_compressor->decompress(p.point_source_ID, 0));
  }

  if (layers.changed(LAYER_GPS_TIME) && gps_time_changed)
  {
    read_gps_time();
    p.gps_time = c->gps.seq_time[c->gps.seq_current];
  }

  p.store(item);
  c->last_gps_time_changed = gps_time_changed;
}

// ---------------------------------------------------------------------------------------------
// Encoder
// ---------------------------------------------------------------------------------------------

LASitemEncoderPOINT14v3::LASitemEncoderPOINT14v3(ArithmeticEncoder* enc)
    : carrier(enc), layers(NUM_LAYERS), contexts(std::make_unique<Point14Context[]>(LAYERED_CONTEXTS))
{
  for (bool& flag : changed) flag = false;
}

LASitemEncoderPOINT14v3::~LASitemEncoderPOINT14v3() = default;

void LASitemEncoderPOINT14v3::start_context(U32 context, const Point14Fields& seed)
{
  ArithmeticEncoder* coders[NUM_LAYERS];
  for (U32 layer = 0; layer < NUM_LAYERS; layer++) coders[layer] = layers.encoder(layer);
  static const bool every_layer[NUM_LAYERS] = {true, true, true, true, true, true, true, true, true};
  contexts[context].start(coders, every_layer, seed);
}

void LASitemEncoderPOINT14v3::write_gps_time(U64 gps_time)
{
  contexts[current_context].gps.encode(layers.encoder(LAYER_GPS_TIME), gps_time);
}

bool LASitemEncoderPOINT14v3::init(const U8* item, U32& context)
{
  layers.start();
  for (bool& flag : changed) flag = false;
  changed[LAYER_BASE] = changed[LAYER_Z] = true;

  for (U32 c = 0; c < LAYERED_CONTEXTS; c++) contexts[c].is_unused = true;
  Point14Fields first;
  first.load_coded(item);
  current_context = first.extended_scanner_channel;
  context = current_context;
  start_context(current_context, first);
  return true;
}

bool LASitemEncoderPOINT14v3::write(const U8* item, U32& context)
{
  Point14Fields q;
  q.load_coded(item);
  ArithmeticEncoder* base = layers.encoder(LAYER_BASE);

  // the reference: the previous point of the point's own channel when that channel was seen in
  // this chunk, else the previous point of the current context
  Point14Context* c = &contexts[current_context];
  const U32 channel = q.extended_scanner_channel;
  const Point14Fields* ref = &c->last_point;
  if (channel != current_context && !contexts[channel].is_unused) ref = &contexts[channel].last_point;

  U32 change_mask = 0;
  if (q.extended_return_number != ref->extended_return_number)
  {
    if (q.extended_return_number == ((ref->extended_return_number + 1) & 15))
      change_mask = 1;
    else if (q.extended_return_number == ((ref->extended_return_number + 15) & 15))
      change_mask = 2;
    else
      change_mask = 3;
  }
  if (q.extended_number_of_returns != ref->extended_number_of_returns) change_mask |= CHANGED_NUMBER_OF_RETURNS;
  if (q.extended_scan_angle != ref->extended_scan_angle) change_mask |= CHANGED_SCAN_ANGLE;
  // the 64-bit patterns are compared, so that -0.0 and NaN times are kept as they are
  if (q.gps_time != ref->gps_time) change_mask |= CHANGED_GPS_TIME;
  if (q.point_source_ID != ref->point_source_ID) change_mask |= CHANGED_POINT_SOURCE;
  if (channel != current_context) change_mask |= CHANGED_SCANNER_CHANNEL;
  const bool gps_time_changed = (change_mask & CHANGED_GPS_TIME) != 0;

  base->putSymbol(c->change_mask[c->previous_return_class()].get(), change_mask);

  if (change_mask & CHANGED_SCANNER_CHANNEL)
  {
    base->putSymbol(c->scanner_channel.get(), (channel + 3 - current_context) & 3);
    if (contexts[channel].is_unused)
    {
      start_context(channel, c->last_point);
      ref = &contexts[channel].last_point;
    }
    current_context = channel;
    context = channel;
    c = &contexts[channel];
  }

  // returns
  const U32 n = q.extended_number_of_returns;
  const U32 r = q.extended_return_number;
  if (change_mask & CHANGED_NUMBER_OF_RETURNS)
  {
    base->putSymbol(symbol_model(c->number_of_returns[ref->extended_number_of_returns], 16, true), n);
  }
  if ((change_mask & CHANGED_RETURN_NUMBER) == 3)
  {
    if (gps_time_changed)
      base->putSymbol(symbol_model(c->return_number[ref->extended_return_number], 16, true), r);
    else
      base->putSymbol(c->same_time_return.get(), (r + 14 - ref->extended_return_number) & 15);
  }

  const U32 median = 2 * return_map[n][r] + (gps_time_changed ? 1 : 0);
  const U32 single = (n == 1) ? 1 : 0;

  // X, Y and Z, for every point
  I32 diff = wrapping_sub(q.X, ref->X);
  c->x_compressor->compress(c->dx_medians[median].get(), diff, single);
  c->dx_medians[median].add(diff);
  const U32 kx = c->x_compressor->last_k();
  diff = wrapping_sub(q.Y, ref->Y);
  c->y_compressor->compress(c->dy_medians[median].get(), diff, single + (kx < 20 ? (kx & ~1u) : 20));
  c->dy_medians[median].add(diff);
  const U32 k = (kx + c->y_compressor->last_k()) / 2;
  const U32 level = return_level(n, r);
  c->z_compressor->compress(c->z_memory[level], q.Z, single + (k < 18 ? (k & ~1u) : 18));
  c->z_memory[level] = q.Z;

  const U32 returns = return_class(n, r);

  if (q.extended_classification != ref->extended_classification) changed[LAYER_CLASSIFICATION] = true;
  layers.encoder(LAYER_CLASSIFICATION)
      ->putSymbol(
          symbol_model(c->classification[2 * (ref->extended_classification & 31) + (returns == 3 ? 1 : 0)], 256, true),
          q.extended_classification);

  if (q.flags() != ref->flags()) changed[LAYER_FLAGS] = true;
  layers.encoder(LAYER_FLAGS)->putSymbol(symbol_model(c->flags[ref->flags()], 64, true), q.flags());

  if (q.intensity != ref->intensity) changed[LAYER_INTENSITY] = true;
  const U32 index = 2 * returns + (gps_time_changed ? 1 : 0);
  c->intensity_compressor->compress(c->intensity_memory[index], q.intensity, returns);
  c->intensity_memory[index] = q.intensity;

  if (change_mask & CHANGED_SCAN_ANGLE)
  {
    changed[LAYER_SCAN_ANGLE] = true;
    c->scan_angle_compressor->compress(ref->extended_scan_angle, q.extended_scan_angle, gps_time_changed ? 1 : 0);
  }

  if (q.user_data != ref->user_data) changed[LAYER_USER_DATA] = true;
  layers.encoder(LAYER_USER_DATA)->putSymbol(symbol_model(c->user_data[ref->user_data / 4], 256, true), q.user_data);

  if (change_mask & CHANGED_POINT_SOURCE)
  {
    changed[LAYER_POINT_SOURCE] = true;
    c->point_source_compressor->compress(ref->point_source_ID, q.point_source_ID, 0);
  }

  if (gps_time_changed)
  {
    changed[LAYER_GPS_TIME] = true;
    write_gps_time(q.gps_time);
  }

  c->last_point = q;
  c->last_gps_time_changed = gps_time_changed;
  return true;
}

bool LASitemEncoderPOINT14v3::write_layer_sizes()
{
  ByteStreamOut* out = carrier->getByteStreamOut();
  if (out == nullptr) return false;
  layers.finish();
  for (U32 layer = 0; layer < NUM_LAYERS; layer++)
  {
    if (!layers.write_size(out, layer, changed[layer])) return false;
  }
  return true;
}

bool LASitemEncoderPOINT14v3::write_layer_bytes()
{
  ByteStreamOut* out = carrier->getByteStreamOut();
  if (out == nullptr) return false;
  for (U32 layer = 0; layer < NUM_LAYERS; layer++)
  {
    if (changed[layer] && !layers.write_bytes(out, layer)) return false;
  }
  return true;
}
