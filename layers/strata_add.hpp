#ifndef LAYERS_STRATA_ADD_HPP
#define LAYERS_STRATA_ADD_HPP

#include "layers/Stratum.hpp"
#include "layers/strata_coder.hpp"

// Layers that give points a colour the point file does not store: raw (three U16 per point) or
// coded point by point against the colour of the point before.

class StratumAddRGBRaw : public Stratum
{
public:
  explicit StratumAddRGBRaw(LASheader* header, U32 modification_mask = 0, const char* description = nullptr);
  bool write(const StratumPoint* point) override;
  bool read(LASpoint* point) override;
  // a point without colour gets the colour layout of the header's point format
  bool update_point(const LASheader* header, LASpoint* point) override;
  bool write_specialized_header(ByteStreamOut* stream) override;
  bool read_specialized_header(ByteStreamIn* stream) override;

  U8 lower_byte_zero = 0;
};

class StratumAddRGB : public StratumPointwise
{
public:
  explicit StratumAddRGB(LASheader* header, U32 modification_mask = 0, const char* description = nullptr);
  // which byte of the colours is always zero; false when both are (nothing to store)
  bool set_zero_bytes(bool lower_byte_zero, bool upper_byte_zero);
  bool write(const StratumPoint* point) override;
  bool read(LASpoint* point) override;
  bool update_point(const LASheader* header, LASpoint* point) override;
  bool write_specialized_header(ByteStreamOut* stream) override;
  bool read_specialized_header(ByteStreamIn* stream) override;

  U8 uses_both_bytes = 1;
  U8 uses_lower_byte = 0;

private:
  bool start_models(bool compress) override;
  U32 code(U32 model, U32 value);  // writing: codes value; reading: answers the decoded one

  std::unique_ptr<ArithmeticModel> byte_used;
  std::unique_ptr<ArithmeticModel> differences[6];
  U16 last[3] = {0, 0, 0};
};

#endif
