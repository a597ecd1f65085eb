#include "pointlib/ByteStreamOutOstream.hpp"

bool ByteStreamOutOstream::seek(const I64 position)
{
  stream.seekp((std::streamoff)position, std::ios::beg);
  return stream.good();
}

bool ByteStreamOutOstream::seekEnd()
{
  stream.seekp(0, std::ios::end);
  return stream.good();
}
