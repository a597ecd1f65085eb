#include "codec/items_layered.hpp"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Without knowing how much a stream still holds, a layer is read in steps of at most this many
// bytes, so that a crafted size cannot make the buffer much larger than the data that arrives.
constexpr U64 UNCHECKED_READ_STEP = 1 << 20;

}  // namespace

LayeredInput::LayeredInput(U32 num_layers)
    : num_layers(num_layers), streams(std::make_unique<ByteStreamInArrayLE[]>(num_layers)),
      decoders(std::make_unique<ArithmeticDecoder[]>(num_layers)), is_changed(std::make_unique<bool[]>(num_layers)),
      sizes(std::make_unique<U32[]>(num_layers))
{}

void LayeredInput::forget_layers()
{
  for (U32 i = 0; i < num_layers; i++)
  {
    decoders[i].done();
    streams[i].setBuffer(nullptr, 0);
    is_changed[i] = false;
  }
}

void LayeredInput::read_sizes(ByteStreamIn* in)
{
  forget_layers();
  for (U32 i = 0; i < num_layers; i++) sizes[i] = 0;
  for (U32 i = 0; i < num_layers; i++) in->get32bitsLE(reinterpret_cast<U8*>(&sizes[i]));
}

bool LayeredInput::reserve(U64 needed, U64 keep)
{
  if (needed <= capacity) return true;
  U8* grown = new (std::nothrow) U8[needed];
  if (grown == nullptr)
  {
    buffer.reset();
    capacity = 0;
    return false;
  }
  if (keep) std::memcpy(grown, buffer.get(), keep);
  buffer.reset(grown);
  capacity = needed;
  return true;
}

bool LayeredInput::skip(ByteStreamIn* in, U32 num_bytes)
{
  if (num_bytes == 0) return true;
  if (in->isSeekable()) return in->skipBytes(num_bytes);
  // a stream that cannot seek is read and the bytes discarded
  U8 discard[4096];
  while (num_bytes)
  {
    U32 part_size = std::min<U32>(num_bytes, sizeof(discard));
    in->getBytes(discard, part_size);
    num_bytes -= part_size;
  }
  return true;
}

void LayeredInput::read_block(ByteStreamIn* in, U64 filled, U32 num_bytes, bool exact)
{
  if (exact)
  {
    in->getBytes(buffer.get() + filled, num_bytes);
    return;
  }
  U64 remaining = num_bytes;
  while (remaining)
  {
    if (filled == capacity)
    {
      U64 step = std::min(remaining, std::max<U64>(capacity, UNCHECKED_READ_STEP));
      if (!reserve(capacity + step, filled)) throw std::bad_alloc();
    }
    U32 part_size = static_cast<U32>(std::min<U64>(remaining, capacity - filled));
    in->getBytes(buffer.get() + filled, part_size);
    filled += part_size;
    remaining -= part_size;
  }
}

bool LayeredInput::load(ByteStreamIn* in, const bool* requested)
{
  forget_layers();

  U64 total = 0;
  U64 wanted = 0;
  for (U32 i = 0; i < num_layers; i++)
  {
    total += sizes[i];
    if (requested[i]) wanted += sizes[i];
  }

  // when the stream knows where it ends, layers that reach past it make the chunk corrupt, and the
  // buffer is allocated once with exactly the requested bytes
  bool checked = false;
  if (in->isSeekable())
  {
    I64 here = in->tell();
    if (in->seekEnd(0))
    {
      I64 end = in->tell();
      if (!in->seek(here)) return false;
      if (end < here || static_cast<U64>(end - here) < total) return false;
      checked = true;
    }
  }
  if (checked && !reserve(wanted, 0)) return false;

  try
  {
    U64 filled = 0;
    for (U32 i = 0; i < num_layers; i++)
    {
      if (!requested[i])
      {
        if (!skip(in, sizes[i])) return false;
      }
      else if (sizes[i])
      {
        read_block(in, filled, sizes[i], checked);
        filled += sizes[i];
      }
    }
  }
  catch (const std::bad_alloc&)
  {
    return false;
  }

  // the buffer holds its final bytes: point each requested layer's stream at its slice
  U64 offset = 0;
  for (U32 i = 0; i < num_layers; i++)
  {
    if (!requested[i] || sizes[i] == 0) continue;
    streams[i].setBuffer(buffer.get() + offset, sizes[i]);
    offset += sizes[i];
    decoders[i].init(&streams[i], true);
    is_changed[i] = true;
  }
  return true;
}

LayeredOutput::LayeredOutput(U32 num_layers)
    : num_layers(num_layers), streams(std::make_unique<ByteStreamOutArrayLE[]>(num_layers)),
      encoders(std::make_unique<ArithmeticEncoder[]>(num_layers))
{}

void LayeredOutput::start()
{
  for (U32 i = 0; i < num_layers; i++)
  {
    streams[i].seek(0);
    encoders[i].init(&streams[i]);
  }
}

void LayeredOutput::finish()
{
  for (U32 i = 0; i < num_layers; i++) encoders[i].done();
}

bool LayeredOutput::write_size(ByteStreamOut* out, U32 layer, bool kept) const
{
  // the position, not the length: after a rewind the block may still hold a longer earlier chunk
  U32 size = kept ? static_cast<U32>(streams[layer].tell()) : 0;
  return out->put32bitsLE(reinterpret_cast<const U8*>(&size));
}

bool LayeredOutput::write_bytes(ByteStreamOut* out, U32 layer) const
{
  return out->putBytes(streams[layer].getBuffer(), static_cast<U32>(streams[layer].tell()));
}
