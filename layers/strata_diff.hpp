#ifndef LAYERS_STRATA_DIFF_HPP
#define LAYERS_STRATA_DIFF_HPP

#include "layers/Stratum.hpp"
#include "layers/strata_coder.hpp"

// Layers that record moved points as differences of their integer coordinates, coded with the
// integer compressor. While writing they gather the bounding box of the moved points and put it
// into the header. Differences wrap in 32 bits on both sides.
class StratumDiff : public StratumPointwise
{
public:
  bool write(const StratumPoint* point) override;
  bool read(LASpoint* point) override;
  bool update_header() override;

protected:
  StratumDiff(LASheader* header, U32 fields, U32 modification_mask, const char* description);

private:
  bool start_models(bool compress) override;
  void release_models() override;
  // the coordinates the layer concerns (0 X, 1 Y, 2 Z) and the context of each by return position
  bool concerns(int coordinate) const;
  U32 context(int coordinate, U32 position) const;
  void widen(const LASpoint* point);

  U32 contexts;
  std::unique_ptr<IntegerCompressor> ic;
  I32 last[12] = {};
  bool first = true;
  I32 max[3] = {0, 0, 0};
  I32 min[3] = {0, 0, 0};
};

class StratumDiffXY : public StratumDiff
{
public:
  explicit StratumDiffXY(LASheader* header, U32 modification_mask = 0, const char* description = nullptr);
};

class StratumDiffZ : public StratumDiff
{
public:
  explicit StratumDiffZ(LASheader* header, U32 modification_mask = 0, const char* description = nullptr);
};

class StratumDiffXYZ : public StratumDiff
{
public:
  explicit StratumDiffXYZ(LASheader* header, U32 modification_mask = 0, const char* description = nullptr);
};

#endif
