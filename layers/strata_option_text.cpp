/*
 * Keeps a filter or a transform as its option text and rebuilds the operation from that text at
 * the start of each pass. Writing puts no data per point into the layer; it only gathers counts
 * and bounds, which update_header passes to the LAS header. Reading applies the rebuilt operation
 * to one point after another, and the end of a pass cleans it. A transform also works out
 * beforehand whether its label changes global_encoding, since that decides the modification mask.
 */
#include "layers/strata_option_text.hpp"

#include <vector>

#include "filter/LASfilter.hpp"
#include "layers/stx_io.hpp"
#include "pointlib/LASheader.hpp"
#include "pointlib/error_line.hpp"
#include "transform/LAStransform.hpp"

using namespace stratum_code;

StratumOptions::StratumOptions(LASheader* header, U32 type, const char* text, U32 modification_mask,
                               const char* description)
    : Stratum(header, modification_mask, description), text(text ? text : "")
{
  this->type = type;
  fields = FIELDS_ALL;
  compression = COMPRESSION_NONE;
  // the point count stays with a transform; LAS 1.4 headers also get the extended counts
  using namespace stratum_modification;
  this->modification_mask |= (type == TYPE_FILTER ? COUNTS_AND_BOUNDS : (COUNTS_AND_BOUNDS & ~NUMBER_OF_POINT_RECORDS));
  if (header && header->version_minor >= 4) this->modification_mask |= EXTENDED_COUNTS;
}

const char* StratumOptions::word() const { return type == TYPE_FILTER ? "filter" : "transform"; }

bool StratumOptions::init_write(ByteStreamOut* stream) { return Stratum::init_write(stream) && parse(); }

// The text has to be filled from the layer's specialized header before parse can build the
// operation from it.
bool StratumOptions::init_read(ByteStreamIn* stream) { return Stratum::init_read(stream) && parse(); }

bool StratumOptions::done_write(ByteStreamOut* stream)
{
  clean();
  return Stratum::done_write(stream);
}

bool StratumOptions::done_read(ByteStreamIn* stream)
{
  clean();
  return Stratum::done_read(stream);
}

bool StratumOptions::write(const StratumPoint* point)
{
  // The text is the whole layer, so the point is only counted, and with its input values.
  inventory.add(point->input_point);
  return true;
}

bool StratumOptions::update_header() { return put_counts_into_header(inventory, header); }

bool StratumOptions::write_specialized_header(ByteStreamOut* stream)
{
  char message[128];
  const U16 length = static_cast<U16>(text.size());
  // The text must not be longer than MAX_TEXT: 65531 + 4 = 65535 still fits 16 bits, while 65532 +
  // 4 would wrap to 0.
  const U16 offset_to_data = static_cast<U16>(length + 4);
  std::snprintf(message, sizeof(message), "ERROR: writing layer %s specialized header offset_to_data\n", word());
  // The comma operator prints the message first and then makes false the returned value; the other
  // failures below use the same form.
  if (!stx_io::put(stream, offset_to_data)) return put_message(message), false;
  std::snprintf(message, sizeof(message), "ERROR: writing layer %s specialized header length of %s string\n", word(),
                word());
  if (!stx_io::put(stream, length)) return put_message(message), false;
  std::snprintf(message, sizeof(message), "ERROR: writing layer %s specialized header %s string\n", word(), word());
  if (length && !stx_io::put_bytes(stream, text.data(), length)) return put_message(message), false;
  return true;
}

bool StratumOptions::read_specialized_header(ByteStreamIn* stream)
{
  char message[128];
  U16 offset_to_data = 0;
  U16 length = 0;
  std::snprintf(message, sizeof(message), "ERROR: reading layer %s specialized header offset_to_data\n", word());
  if (!stx_io::get(stream, offset_to_data)) return put_message(message), false;
  // The two 16-bit fields, offset and length, already take 4 bytes.
  if (offset_to_data < 4)
  {
    print_error("ERROR: layer %s specialized header has offset_to_data %d < 4\n", word(), offset_to_data);
    return false;
  }
  std::snprintf(message, sizeof(message), "ERROR: reading layer %s specialized header length of %s string\n", word(),
                word());
  if (!stx_io::get(stream, length)) return put_message(message), false;
  text.assign(length, '\0');
  std::snprintf(message, sizeof(message), "ERROR: reading layer %s specialized header %s string\n", word(), word());
  if (length && !stx_io::get_bytes(stream, &text[0], length)) return put_message(message), false;
  std::snprintf(message, sizeof(message), "ERROR: reading layer %s specialized header extra bytes\n", word());
  // An offset of 30 with a text of 20 leaves 30 - 24 = 6 bytes to skip. The signed 32-bit
  // arithmetic lets the result go negative, in which case nothing is skipped.
  const I32 extra = static_cast<I32>(offset_to_data) - (static_cast<I32>(length) + 4);
  if (extra > 0 && !stx_io::skip(stream, extra)) return put_message(message), false;
  return true;
}

StratumFilter::StratumFilter(LASheader* header, const char* text, U32 modification_mask, const char* description)
    : StratumOptions(header, TYPE_FILTER, text, modification_mask, description)
{}

StratumFilter::~StratumFilter() = default;

std::unique_ptr<LASfilter> filter_of_layer_text(const std::string& text)
{
  std::unique_ptr<LASfilter> filter(new LASfilter());
  // parse works on a terminated copy, so whatever it does to the buffer leaves the layer's text
  // intact for later passes and for writing.
  std::vector<char> words(text.begin(), text.end());
  words.push_back('\0');
  if (!filter->parse(words.data())) return nullptr;
  return filter;
}

std::unique_ptr<LAStransform> transform_of_layer_text(const std::string& text)
{
  std::unique_ptr<LAStransform> transform(new LAStransform());
  std::vector<char> words(text.begin(), text.end());
  words.push_back('\0');
  if (!transform->parse(words.data())) return nullptr;
  // The search uses the untouched text, not the buffer parse has already worked on.
  if (text.find("-filtered_transform") == std::string::npos) return transform;
  // the filter part of the text decides which points are transformed; an empty one uses none
  std::vector<char> copy(text.begin(), text.end());
  copy.push_back('\0');
  std::unique_ptr<LASfilter> filter(new LASfilter());
  if (!filter->parse(copy.data())) return nullptr;
  // release() gives the filter to the transform. With no criteria the transform gets null and the
  // local pointer frees the unused filter.
  transform->setFilter(filter->get_criteria_count() ? filter.release() : nullptr);
  return transform;
}

bool StratumFilter::parse()
{
  filter = filter_of_layer_text(text);
  return filter != nullptr;
}

bool StratumFilter::read(LASpoint* point)
{
  // A dropped point is only marked and the read still succeeds. The mark is set but never cleared
  // here, so a deletion by an earlier layer stands.
  if (filter->filter(point)) point->deleted_flag = 1;
  return true;
}

void StratumFilter::clean()
{
  // The pointer is null when the text was never parsed or did not parse.
  if (filter) filter->clean();
}

StratumTransform::StratumTransform(LASheader* header, const char* text, U32 modification_mask, const char* description)
    : StratumOptions(header, TYPE_TRANSFORM, text, modification_mask, description)
{}

StratumTransform::~StratumTransform() = default;

bool StratumTransform::parse()
{
  transform = transform_of_layer_text(text);
  return transform != nullptr;
}

bool StratumTransform::init_write(ByteStreamOut* stream)
{
  if (!parse()) return false;
  // the bits of global_encoding the transform's label sets and clears, found on headers of this
  // version with every bit clear and every bit set; the mask is written with the record, so it is
  // decided before the base part writes it
  if (header)
  {
    LASheader probe;
    probe.version_major = header->version_major;
    probe.version_minor = header->version_minor;
    probe.global_encoding = 0;
    transform->label_header(&probe);
    // Starting from 0, the bits now present are those the label sets.
    label_sets = probe.global_encoding;
    probe.global_encoding = 0xFFFF;
    transform->label_header(&probe);
    // Starting from all ones, the bits now missing are those it clears. If the label turns 0xFFFF
    // into 0xFFFE, label_clears becomes 1.
    label_clears = static_cast<U16>(~probe.global_encoding);
    // A header that already carries the right label needs no change, so the bit is left out of the
    // mask.
    if (labeled(header->global_encoding) != header->global_encoding)
      modification_mask |= stratum_modification::GLOBAL_ENCODING;
  }
  // Calls the base of StratumOptions directly, because its own init_write would parse the text a
  // second time.
  return Stratum::init_write(stream);
}

U16 StratumTransform::labeled(U16 global_encoding) const
{
  // With label_sets 0 and label_clears 1, 0x0011 becomes 0x0010; bits the label does not touch
  // pass through.
  return static_cast<U16>((global_encoding | label_sets) & ~label_clears);
}

bool StratumTransform::update_header()
{
  if (!StratumOptions::update_header()) return false;
  if (modification_mask & stratum_modification::GLOBAL_ENCODING)
    header->global_encoding = labeled(header->global_encoding);
  return true;
}

bool StratumTransform::read(LASpoint* point) { return transform->transform(point); }

void StratumTransform::clean()
{
  if (transform) transform->clean();
}
