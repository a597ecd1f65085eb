#ifndef CODEC_LASITEMWRITER_HPP
#define CODEC_LASITEMWRITER_HPP

#include "pointlib/types.hpp"

// Writes one item of a point record from the point's item block.
// The context is one U32 that the point writer sets to 0 before every point and passes by
// reference to every item of that point in item order; only the LAS 1.4 coders use it.
class LASitemWriter
{
public:
  virtual bool write(const U8* item, U32& context) = 0;
  virtual ~LASitemWriter() = default;
};

// A coded item writer: it is started with the raw first point of every chunk and then encodes
// the further points of the chunk. Coders of versions 1 and 2 encode through the point writer's
// arithmetic encoder; layered coders use that encoder only to reach the output stream and write
// their layers when the chunk is closed.
class LASitemEncoder : public LASitemWriter
{
public:
  virtual bool init(const U8* item, U32& context) = 0;
  virtual bool write_layer_sizes() { return false; }
  virtual bool write_layer_bytes() { return false; }
};

#endif
