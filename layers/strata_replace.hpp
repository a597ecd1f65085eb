#ifndef LAYERS_STRATA_REPLACE_HPP
#define LAYERS_STRATA_REPLACE_HPP

#include <vector>

#include "layers/Stratum.hpp"
#include "layers/strata_coder.hpp"

// Layers that replace one point field (or the group of LAS 1.4 attributes) with values coded point
// by point with the arithmetic coder. Contexts use the return position of the point before the
// change on writing and of the point being read on reading; ignored classes are passed over.

class StratumReplaceClassification : public StratumPointwise
{
public:
  explicit StratumReplaceClassification(LASheader* header, U32 modification_mask = 0,
                                        const char* description = nullptr);
  // the list of new classes; allow_unchanged adds a symbol that keeps a point's classification
  bool set_classifications(U32 count, const U32* classes, bool allow_unchanged);
  bool init_write(ByteStreamOut* stream) override;
  bool write(const StratumPoint* point) override;
  bool read(LASpoint* point) override;
  bool write_specialized_header(ByteStreamOut* stream) override;
  bool read_specialized_header(ByteStreamIn* stream) override;

  U32 get_num_classifications() const { return static_cast<U32>(classifications.size()); }
  bool get_allow_unchanged() const { return allow_unchanged; }
  const std::vector<U8>& get_classifications() const { return classifications; }

private:
  bool start_models(bool compress) override;
  void release_models() override;

  std::vector<U8> classifications;
  bool allow_unchanged = false;
  U32 num_symbols = 0;
  U32 last_symbol = 0;
  StratumSymbolModels symbol_models;
  ArithmeticBitModel bit_models[8];
};

// one flag per point, coded with 8 bit models (last bit and return position); `fields` names the
// flag (FIELDS_WITHHELD, FIELDS_SYNTHETIC, FIELDS_KEYPOINT or FIELDS_OVERLAP)
class StratumReplaceFlag : public StratumPointwise
{
public:
  StratumReplaceFlag(LASheader* header, U32 fields, U32 modification_mask, const char* description);
  bool write(const StratumPoint* point) override;
  bool read(LASpoint* point) override;

private:
  bool start_models(bool compress) override;
  U32 get_flag(const LASpoint* point) const;
  void set_flag(LASpoint* point, U32 bit) const;

  const U32 flag_field;
  ArithmeticBitModel models[8];
  U32 last_bit = 0;
};

// the layer of one flag, constructed like the other layers
template <U32 FIELD>
class StratumReplaceFlagOf : public StratumReplaceFlag
{
public:
  explicit StratumReplaceFlagOf(LASheader* header, U32 modification_mask = 0, const char* description = nullptr)
      : StratumReplaceFlag(header, FIELD, modification_mask, description)
  {}
};

using StratumReplaceWithheld = StratumReplaceFlagOf<stratum_code::FIELDS_WITHHELD>;
using StratumReplaceSynthetic = StratumReplaceFlagOf<stratum_code::FIELDS_SYNTHETIC>;
using StratumReplaceKeypoint = StratumReplaceFlagOf<stratum_code::FIELDS_KEYPOINT>;
using StratumReplaceOverlap = StratumReplaceFlagOf<stratum_code::FIELDS_OVERLAP>;

class StratumReplaceUserData : public StratumPointwise
{
public:
  explicit StratumReplaceUserData(LASheader* header, U32 modification_mask = 0, const char* description = nullptr);
  // the values the layer codes; false (with an ERROR line) unless max_value is above min_value
  bool set_range(U8 min_value, U8 max_value);
  bool init_write(ByteStreamOut* stream) override;
  bool write(const StratumPoint* point) override;
  bool read(LASpoint* point) override;
  bool write_specialized_header(ByteStreamOut* stream) override;
  bool read_specialized_header(ByteStreamIn* stream) override;

  U8 min_value = 0;
  U8 max_value = 255;

private:
  bool start_models(bool compress) override;
  void release_models() override;

  StratumSymbolModels models;
  U32 last_symbol = 0;
};

class StratumReplaceZ : public StratumPointwise
{
public:
  explicit StratumReplaceZ(LASheader* header, U32 modification_mask = 0, const char* description = nullptr);
  bool write(const StratumPoint* point) override;
  bool read(LASpoint* point) override;
  bool update_header() override;

private:
  bool start_models(bool compress) override;
  void release_models() override;
  void widen(I32 z);

  std::unique_ptr<IntegerCompressor> ic;
  I32 last_z[4] = {0, 0, 0, 0};
  bool first = true;
  I32 max_z = 0;
  I32 min_z = 0;
};

class StratumReplaceExtendedAttributes : public StratumPointwise
{
public:
  explicit StratumReplaceExtendedAttributes(LASheader* header, U32 modification_mask = 0,
                                            const char* description = nullptr);
  bool write(const StratumPoint* point) override;
  bool read(LASpoint* point) override;
  bool update_point(const LASheader* header, LASpoint* point) override;
  bool write_specialized_header(ByteStreamOut* stream) override;
  bool read_specialized_header(ByteStreamIn* stream) override;

private:
  bool start_models(bool compress) override;
  void release_models() override;

  std::unique_ptr<IntegerCompressor> ic;
  std::unique_ptr<ArithmeticModel> return_model;
  std::unique_ptr<ArithmeticModel> class_model;
  std::unique_ptr<ArithmeticModel> channel_model;
};

#endif
