/*
 * Repositions the standard stream and keeps the stream's own byte position in step, changing it
 * only after the stream has reported the move as good.
 */
#include "pointlib/ByteStreamOutOstream.hpp"

bool ByteStreamOutOstream::seek(const I64 position)
{
  if (position == this->position && !stream.fail()) return true;
  if (!isSeekable()) return false;
  stream.seekp((std::streamoff)position, std::ios::beg);
  if (!stream.good()) return false;
  this->position = position;
  return true;
}

bool ByteStreamOutOstream::seekEnd()
{
  if (!isSeekable()) return false;
  stream.seekp(0, std::ios::end);
  if (!stream.good()) return false;
  position = (I64)stream.tellp();
  return true;
}
