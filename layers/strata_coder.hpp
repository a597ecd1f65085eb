#ifndef LAYERS_STRATA_CODER_HPP
#define LAYERS_STRATA_CODER_HPP

#include <memory>
#include <vector>

#include "codec/ArithmeticDecoder.hpp"
#include "codec/ArithmeticEncoder.hpp"
#include "codec/ArithmeticModel.hpp"
#include "codec/IntegerCompressor.hpp"
#include "layers/Stratum.hpp"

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
  // a compressor of 32-bit integers with `contexts` contexts on the started encoder or decoder, its
  // models at their start
  std::unique_ptr<IntegerCompressor> start_integers(U32 contexts) const
  {
    std::unique_ptr<IntegerCompressor> ic;
    if (enc)
    {
      ic.reset(new IntegerCompressor(enc.get(), 32, contexts, 8, 0));
      ic->initCompressor();
    }
    else
    {
      ic.reset(new IntegerCompressor(dec.get(), 32, contexts, 8, 0));
      ic->initDecompressor();
    }
    return ic;
  }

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

// The base of the layers coded point by point: it starts the coder on the layer's payload stream and
// then the layer's models, and at the end releases the models before it finishes the coder. The
// layers use `coder` directly in their per-point code.
class StratumPointwise : public Stratum
{
public:
  bool init_write(ByteStreamOut* stream) override;
  bool init_read(ByteStreamIn* stream) override;
  bool done_write(ByteStreamOut* stream) override;
  bool done_read(ByteStreamIn* stream) override;

protected:
  using Stratum::Stratum;
  // sets the models and the state carried from point to point to their start, for writing
  // (compress) or reading; false after an ERROR line
  virtual bool start_models(bool compress) = 0;
  // frees what the models hold once the last point is coded
  virtual void release_models() {}

  StratumCoder coder;
};

#endif
