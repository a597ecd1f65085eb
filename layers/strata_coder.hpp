#ifndef LAYERS_STRATA_CODER_HPP
#define LAYERS_STRATA_CODER_HPP

#include <memory>
#include <vector>

#include "codec/ArithmeticDecoder.hpp"
#include "codec/ArithmeticEncoder.hpp"
#include "codec/ArithmeticModel.hpp"
#include "codec/IntegerCompressor.hpp"

// The arithmetic coder of a pointwise layer: an encoder on the layer's output while writing, a
// decoder on the layer's input while reading (its first bytes read at once).
class StratumCoder
{
public:
  bool start_write(ByteStreamOut* stream)
  {
    enc.reset(new ArithmeticEncoder());
    return enc->init(stream);
  }
  bool start_read(ByteStreamIn* stream)
  {
    dec.reset(new ArithmeticDecoder());
    return dec->init(stream, true);
  }
  void finish()
  {
    if (enc) enc->done();
    enc.reset();
    dec.reset();
  }
  bool writing() const { return enc != nullptr; }

  std::unique_ptr<ArithmeticEncoder> enc;
  std::unique_ptr<ArithmeticDecoder> dec;
};

// A model for each context, created and started on its first use.
class StratumSymbolModels
{
public:
  void reset(size_t contexts, U32 symbols, bool compress)
  {
    models.clear();
    models.resize(contexts);
    this->symbols = symbols;
    this->compress = compress;
  }
  ArithmeticModel* get(size_t context)
  {
    std::unique_ptr<ArithmeticModel>& model = models[context];
    if (!model)
    {
      model.reset(new ArithmeticModel(symbols, compress));
      model->init();
    }
    return model.get();
  }
  void clear() { models.clear(); }

private:
  std::vector<std::unique_ptr<ArithmeticModel>> models;
  U32 symbols = 2;
  bool compress = true;
};

#endif
