#ifndef LAYERS_STRATA_RAW_HPP
#define LAYERS_STRATA_RAW_HPP

#include "layers/Stratum.hpp"

// Layers that replace one point field with values stored without arithmetic coding: classification
// and user data as bit-packed indices into a list of the distinct values met so far, Z as a
// fixed-width integer.

// The list of distinct byte values that writer and reader build in step: a value already in the
// list is coded as its index, a new one as the escape index num_values followed by the value.
class StratumValueList
{
public:
  explicit StratumValueList(U8 max_value_bits) : max_value_bits(max_value_bits) {}
  bool write(ByteStreamOut* stream, U8 value);
  // false for a corrupt code: an index beyond the list, or a 257th new value
  bool read(ByteStreamIn* stream, U8* value);

private:
  void append(U8 value);

  U8 max_value_bits;
  U32 num_values = 0;
  U32 index_bits = 1;
  U8 values[256] = {};
};

// The base of the raw layers whose values may go through a value list: each start of writing or
// reading begins an empty list of values of max_value_bits, and the end of writing flushes the last
// bits of the payload.
class StratumReplaceListedRaw : public Stratum
{
public:
  bool init_write(ByteStreamOut* stream) override;
  bool init_read(ByteStreamIn* stream) override;
  bool done_write(ByteStreamOut* stream) override;

  U8 max_value_bits = 8;

protected:
  using Stratum::Stratum;
  // false (with an ERROR line) for a width of values the layer cannot store
  virtual bool check_bits() const = 0;

  StratumValueList list{8};
};

class StratumReplaceClassificationRaw : public StratumReplaceListedRaw
{
public:
  StratumReplaceClassificationRaw(LASheader* header, U32 modification_mask = 0, const char* description = nullptr);
  bool write(const StratumPoint* point) override;
  bool read(LASpoint* point) override;
  bool write_specialized_header(ByteStreamOut* stream) override;
  bool read_specialized_header(ByteStreamIn* stream) override;

private:
  bool check_bits() const override;
};

class StratumReplaceUserDataRaw : public StratumReplaceListedRaw
{
public:
  StratumReplaceUserDataRaw(LASheader* header, U32 modification_mask = 0, const char* description = nullptr);
  // few values: code through the value list; max_value_bits: the width of a value
  void set_range(U8 few_values, U8 max_value_bits);
  bool write(const StratumPoint* point) override;
  bool read(LASpoint* point) override;
  bool write_specialized_header(ByteStreamOut* stream) override;
  bool read_specialized_header(ByteStreamIn* stream) override;

  U8 few_values = 0;

private:
  bool check_bits() const override;
};

class StratumReplaceZRaw : public Stratum
{
public:
  StratumReplaceZRaw(LASheader* header, U32 modification_mask = 0, const char* description = nullptr);
  bool write(const StratumPoint* point) override;
  bool read(LASpoint* point) override;
  bool write_specialized_header(ByteStreamOut* stream) override;
  bool read_specialized_header(ByteStreamIn* stream) override;

  U8 max_value_bits = 32;
};

#endif
