#ifndef LAYERS_STRATA_HEADER_HPP
#define LAYERS_STRATA_HEADER_HPP

#include <vector>

#include "layers/Stratum.hpp"

// Layers that change only the LAS header: a header layer carries nothing but its modifications, an
// add-VLR layer adds one variable-length record (or replaces the payload of an existing one) when
// it is loaded. Neither codes anything per point.

class StratumHeader : public Stratum
{
public:
  StratumHeader(LASheader* header, U32 modification_mask, const char* description);
  bool write(const StratumPoint*) override { return true; }
  bool read(LASpoint*) override { return true; }
};

// the description every record added by an add-VLR layer gets (at most 31 characters)
extern const char* const ADD_VLR_DESCRIPTION;

class StratumAddVLR : public Stratum
{
public:
  StratumAddVLR(LASheader* header, const char* user_id, U16 record_id, U16 record_length_after_header, const U8* data,
                bool add_always, U32 modification_mask, const char* description);
  explicit StratumAddVLR(LASheader* header);
  bool init_read(ByteStreamIn* stream) override;
  bool write(const StratumPoint*) override { return true; }
  bool read(LASpoint*) override { return true; }
  bool write_specialized_header(ByteStreamOut* stream) override;
  bool read_specialized_header(ByteStreamIn* stream) override;

  char user_id[16] = {};
  U16 record_id = 0;
  U16 record_length_after_header = 0;
  std::vector<U8> data;
  bool add_always = false;

private:
  bool added = false;  // the record went into the header once; loading it again adds nothing
};

#endif
