#include "codec/item_coders.hpp"

// One row per coded item: the item type and version select the coder class.
// Versions 1 and 2 serve the legacy items, the layered version 3 the LAS 1.4 items
// (the readers take LAS 1.4 items of version 2 as version 3).

LASitemDecoder* create_item_decoder(const LASitem& item, [[maybe_unused]] ArithmeticDecoder* decoder,
                                    [[maybe_unused]] U32 decompress_selective)
{
  switch (item.type)
  {
  default:
    break;
  }
  return nullptr;
}

LASitemEncoder* create_item_encoder(const LASitem& item, [[maybe_unused]] ArithmeticEncoder* encoder)
{
  switch (item.type)
  {
  default:
    break;
  }
  return nullptr;
}
