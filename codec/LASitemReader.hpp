#ifndef CODEC_LASITEMREADER_HPP
#define CODEC_LASITEMREADER_HPP

#include "pointlib/types.hpp"

// Reads one item of a point record into the point's item block.
// The context is one U32 that the point reader sets to 0 before every point and passes by
// reference to every item of that point in item order; only the LAS 1.4 coders use it.
class LASitemReader
{
public:
  virtual void read(U8* item, U32& context) = 0;
  virtual ~LASitemReader() = default;
};

// A coded item reader: it is started with the raw first point of every chunk and then decodes
// the further points of the chunk. Coders of versions 1 and 2 decode through the point reader's
// arithmetic decoder; layered coders read their layer sizes from the input stream in
// read_layer_sizes and their layer bytes in init.
class LASitemDecoder : public LASitemReader
{
public:
  virtual bool read_layer_sizes() { return false; }
  virtual bool init(const U8* item, U32& context) = 0;
};

#endif
