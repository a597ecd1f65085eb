#ifndef TESTS_CODEC_ITEMS12_CHUNKS_HPP
#define TESTS_CODEC_ITEMS12_CHUNKS_HPP

// Chunk coding for the item coder tests: the first item of a chunk starts the coder, every later
// one is coded through one arithmetic coder, as the point reader and writer do.

#include "codec/ArithmeticDecoder.hpp"
#include "codec/ArithmeticEncoder.hpp"
#include "pointlib/ByteStreamInArray.hpp"
#include "pointlib/ByteStreamOutArray.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using Item = std::vector<U8>;
using Chunk = std::vector<Item>;

// Codes every chunk with one item encoder (re-initialised per chunk); returns each chunk's bytes.
template <typename Encoder, typename... Args>
std::vector<std::vector<U8>> encode_chunks(const std::vector<Chunk>& chunks, Args... args)
{
  ArithmeticEncoder enc;
  Encoder coder(&enc, args...);
  std::vector<std::vector<U8>> coded;
  for (const Chunk& chunk : chunks)
  {
    ByteStreamOutArrayLE out;
    U32 context = 0;
    EXPECT_TRUE(coder.init(chunk[0].data(), context));
    EXPECT_TRUE(enc.init(&out));
    for (size_t i = 1; i < chunk.size(); i++)
    {
      context = 0;
      EXPECT_TRUE(coder.write(chunk[i].data(), context));
    }
    enc.done();
    coded.emplace_back(out.getBuffer(), out.getBuffer() + out.getLength());
  }
  return coded;
}

template <typename Encoder, typename... Args>
std::vector<U8> encode_chunk(const Chunk& chunk, Args... args)
{
  return encode_chunks<Encoder>(std::vector<Chunk>{chunk}, args...)[0];
}

// Decodes count - 1 items after the first; the number of bytes the decoder took goes to consumed.
// Thrown ints of the stream and the decoder pass through.
template <typename Decoder, typename... Args>
Chunk decode_chunk(const Item& first, const std::vector<U8>& bytes, size_t count, I64* consumed, Args... args)
{
  ByteStreamInArrayLE in;
  in.setBuffer(bytes.data(), static_cast<I64>(bytes.size()));
  ArithmeticDecoder dec;
  Decoder coder(&dec, args...);
  U32 context = 0;
  EXPECT_TRUE(coder.init(first.data(), context));
  EXPECT_TRUE(dec.init(&in));
  Chunk items{first};
  for (size_t i = 1; i < count; i++)
  {
    Item item(first.size(), 0xEE);
    context = 0;
    coder.read(item.data(), context);
    items.push_back(item);
  }
  if (consumed) *consumed = in.tell();
  return items;
}

// Encodes and decodes the chunk: every item comes back byte for byte, and the decoder ends at
// the encoder's last byte.
template <typename Encoder, typename Decoder, typename... Args>
void expect_round_trip(const Chunk& chunk, const char* what, Args... args)
{
  const std::vector<U8> bytes = encode_chunk<Encoder>(chunk, args...);
  I64 consumed = -1;
  const Chunk decoded = decode_chunk<Decoder>(chunk[0], bytes, chunk.size(), &consumed, args...);
  ASSERT_EQ(decoded.size(), chunk.size()) << what;
  for (size_t i = 0; i < chunk.size(); i++)
  {
    ASSERT_EQ(decoded[i], chunk[i]) << what << ": item " << i;
  }
  EXPECT_EQ(consumed, static_cast<I64>(bytes.size())) << what;
}

// The coder keeps nothing across chunks: a second chunk coded after a first gives the bytes of a
// fresh coder, and a decoder that decoded the first chunk decodes the second.
template <typename Encoder, typename Decoder, typename... Args>
void expect_restart_per_chunk(const Chunk& first_chunk, const Chunk& second_chunk, Args... args)
{
  const std::vector<std::vector<U8>> both = encode_chunks<Encoder>({first_chunk, second_chunk}, args...);
  EXPECT_EQ(both[1], encode_chunk<Encoder>(second_chunk, args...));

  ArithmeticDecoder dec;
  Decoder coder(&dec, args...);
  for (int c = 0; c < 2; c++)
  {
    const Chunk& chunk = (c == 0 ? first_chunk : second_chunk);
    ByteStreamInArrayLE in;
    in.setBuffer(both[c].data(), static_cast<I64>(both[c].size()));
    U32 context = 0;
    ASSERT_TRUE(coder.init(chunk[0].data(), context));
    ASSERT_TRUE(dec.init(&in));
    for (size_t i = 1; i < chunk.size(); i++)
    {
      Item item(chunk[0].size());
      coder.read(item.data(), context);
      ASSERT_EQ(item, chunk[i]) << "chunk " << c << " item " << i;
    }
  }
}

// A chunk cut short ends in the end-of-data int of the stream, never in a crash or a silent success.
template <typename Decoder, typename Encoder, typename... Args>
void expect_truncation_detected(const Chunk& chunk, Args... args)
{
  const std::vector<U8> bytes = encode_chunk<Encoder>(chunk, args...);
  for (size_t cut : {size_t(1), bytes.size() / 2})
  {
    const std::vector<U8> shorter(bytes.begin(), bytes.end() - static_cast<long>(cut));
    int thrown = 0;
    try
    {
      decode_chunk<Decoder>(chunk[0], shorter, chunk.size(), nullptr, args...);
    }
    catch (int e)
    {
      thrown = e;
    }
    EXPECT_EQ(thrown, -1) << "cut " << cut;
  }
}

#endif
