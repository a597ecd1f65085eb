#ifndef CODEC_ITEMS_POINT10_HPP
#define CODEC_ITEMS_POINT10_HPP

#include "codec/LASitemReader.hpp"
#include "codec/LASitemWriter.hpp"
#include "pointlib/types.hpp"

#include <memory>

class ArithmeticDecoder;
class ArithmeticEncoder;
struct Point10v1State;
struct Point10v2State;

// Coders of the 20-byte legacy point item (X, Y, Z, intensity, return byte, classification byte,
// scan angle rank, user data, point source ID) for every point of a chunk after the first.
// Version 1 predicts X and Y from the median of the last three differences; version 2 keys its
// predictions on the return structure of the pulse. The context argument is ignored.

class LASitemEncoderPOINT10v1 : public LASitemEncoder
{
public:
  explicit LASitemEncoderPOINT10v1(ArithmeticEncoder* enc);
  ~LASitemEncoderPOINT10v1() override;
  bool init(const U8* item, U32& context) override;
  bool write(const U8* item, U32& context) override;

private:
  ArithmeticEncoder* enc;
  std::unique_ptr<Point10v1State> state;
};

class LASitemDecoderPOINT10v1 : public LASitemDecoder
{
public:
  explicit LASitemDecoderPOINT10v1(ArithmeticDecoder* dec);
  ~LASitemDecoderPOINT10v1() override;
  bool init(const U8* item, U32& context) override;
  void read(U8* item, U32& context) override;

private:
  ArithmeticDecoder* dec;
  std::unique_ptr<Point10v1State> state;
};

class LASitemEncoderPOINT10v2 : public LASitemEncoder
{
public:
  explicit LASitemEncoderPOINT10v2(ArithmeticEncoder* enc);
  ~LASitemEncoderPOINT10v2() override;
  bool init(const U8* item, U32& context) override;
  bool write(const U8* item, U32& context) override;

private:
  ArithmeticEncoder* enc;
  std::unique_ptr<Point10v2State> state;
};

class LASitemDecoderPOINT10v2 : public LASitemDecoder
{
public:
  explicit LASitemDecoderPOINT10v2(ArithmeticDecoder* dec);
  ~LASitemDecoderPOINT10v2() override;
  bool init(const U8* item, U32& context) override;
  void read(U8* item, U32& context) override;

private:
  ArithmeticDecoder* dec;
  std::unique_ptr<Point10v2State> state;
};

#endif
