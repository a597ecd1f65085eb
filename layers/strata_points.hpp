#ifndef LAYERS_STRATA_POINTS_HPP
#define LAYERS_STRATA_POINTS_HPP

#include "filter/LASinventory.hpp"
#include "layers/Stratum.hpp"
#include "layers/strata_coder.hpp"

// Layers that change which points exist: a delete layer codes one bit per point, an append layer
// stores the points that follow the last point of the input. Both count the points that survive
// and put their counts and bounds into the header when they are finished.

class StratumDelete : public StratumPointwise
{
public:
  explicit StratumDelete(LASheader* header, U32 modification_mask = 0, const char* description = nullptr);
  bool write(const StratumPoint* point) override;
  bool is_deleted() const override { return deleted; }
  bool read(LASpoint* point) override;
  bool update_header() override;

  LASinventory inventory;

private:
  bool start_models(bool compress) override;

  ArithmeticBitModel models[2];
  U32 last_bit = 0;
  bool deleted = false;
};

class StratumAppend : public Stratum
{
public:
  explicit StratumAppend(LASheader* header, U32 modification_mask = 0, const char* description = nullptr);
  bool init_write(ByteStreamOut* stream) override;
  bool init_read(ByteStreamIn* stream) override;
  // writing: the writer says before each point whether it follows the points of the input
  void set_appended(bool appended) { next_is_appended = appended; }
  bool write(const StratumPoint* point) override;
  // a point of the input passes; more input points than the layer was written for is an error
  bool read(LASpoint* point) override;
  // after the last point of the input: 1 with the next stored point (every other field reset),
  // 0 when none is left, -1 when the input delivered fewer points than the layer was written for
  int read_appended(LASpoint* point);
  bool done_write(ByteStreamOut* stream) override;
  bool update_header() override;

  LASinventory inventory;
  I64 get_input_points() const { return input_points; }
  I64 get_total() const { return total; }

private:
  // 20 bytes of the legacy record, then the GPS time when the header's point format has one
  U32 record_size() const { return with_gps_time ? 28 : 20; }

  I64 count = 0;
  I64 input_points = 0;
  I64 total = 0;
  I64 counts_position = 0;  // where input points and total stand in the layer's output
  bool with_gps_time = false;
  bool next_is_appended = false;
};

// What an append layer gives back of a point it stores: the legacy record and the GPS time it keeps,
// every other field reset, and the extended fields derived from the legacy ones. Applied to a copy of a
// point, it shows what of that point an append layer cannot record.
void keep_appended_fields(LASpoint* point);

#endif
