/*
 * Positions the standard stream, whose own state tells whether that worked.
 */
#include "pointlib/ByteStreamInIstream.hpp"

bool ByteStreamInIstream::seek(const I64 position)
{
  // The current position needs no seekg.
  if (tell() == position) return true;
  stream.seekg((std::streamoff)position, std::ios::beg);
  return stream.good();
}

bool ByteStreamInIstream::seekEnd(const I64 distance)
{
  stream.seekg((std::streamoff)-distance, std::ios::end);
  return stream.good();
}
