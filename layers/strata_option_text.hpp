#ifndef LAYERS_STRATA_OPTION_TEXT_HPP
#define LAYERS_STRATA_OPTION_TEXT_HPP

#include <memory>
#include <string>

#include "filter/LASinventory.hpp"
#include "layers/Stratum.hpp"

class LASfilter;
class LAStransform;

// Layers that store a point operation as its option text instead of per-point data: a filter
// layer deletes, on reading, every point its filter drops; a transform layer transforms every
// point. While writing both count the points handed to them for the header.
class StratumOptions : public Stratum
{
public:
  // the longest option text: its length + 4 must fit the 16-bit offset_to_data
  static const U32 MAX_TEXT = 65531;

  bool init_write(ByteStreamOut* stream) override;
  bool init_read(ByteStreamIn* stream) override;
  bool write(const StratumPoint* point) override;
  bool done_write(ByteStreamOut* stream) override;
  bool done_read(ByteStreamIn* stream) override;
  bool update_header() override;
  bool write_specialized_header(ByteStreamOut* stream) override;
  bool read_specialized_header(ByteStreamIn* stream) override;
  const std::string& get_text() const { return text; }

  LASinventory inventory;

protected:
  StratumOptions(LASheader* header, U32 type, const char* text, U32 modification_mask, const char* description);
  // builds the operation from the text; clean() resets it between passes
  virtual bool parse() = 0;
  virtual void clean() = 0;
  std::string text;

private:
  const char* word() const;
};

// The operation a filter or a transform layer builds from its text when it is read (with the filter
// part of a "-filtered_transform" text, which decides which points are transformed); null when the text
// does not parse. A tool that checks what such a layer will do with a point builds it the same way.
std::unique_ptr<LASfilter> filter_of_layer_text(const std::string& text);
std::unique_ptr<LAStransform> transform_of_layer_text(const std::string& text);

class StratumFilter : public StratumOptions
{
public:
  explicit StratumFilter(LASheader* header, const char* text = nullptr, U32 modification_mask = 0,
                         const char* description = nullptr);
  ~StratumFilter() override;
  bool read(LASpoint* point) override;

private:
  bool parse() override;
  void clean() override;
  std::unique_ptr<LASfilter> filter;
};

class StratumTransform : public StratumOptions
{
public:
  explicit StratumTransform(LASheader* header, const char* text = nullptr, U32 modification_mask = 0,
                            const char* description = nullptr);
  ~StratumTransform() override;
  // A transform that changes the kind of GPS time (-adjusted_to_week, -week_to_adjusted) leaves a header
  // whose global_encoding says so, as a file written with the transform applied does: the layer then
  // records global_encoding among its header changes, with the label the transform gives the header.
  bool init_write(ByteStreamOut* stream) override;
  bool update_header() override;
  // false when the transform moved a coordinate beyond the 32-bit grid: the point is wrong
  bool read(LASpoint* point) override;
  const char* read_failure() const override { return "a transformed coordinate beyond the 32-bit grid"; }

private:
  bool parse() override;
  void clean() override;
  // global_encoding as the transform's label leaves it
  U16 labeled(U16 global_encoding) const;
  std::unique_ptr<LAStransform> transform;
  U16 label_sets = 0;    // the bits of global_encoding the label sets
  U16 label_clears = 0;  // and those it clears
};

#endif
