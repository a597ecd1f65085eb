/*
 * Turns the type, fields and compression of a layer record into a new layer object. create_stratum
 * walks a constant table from its first row and calls the creation function of the row in which
 * all three values match. A class can be created here only through a row of that table.
 */
#include "layers/stratum_factory.hpp"

#include "layers/strata.hpp"

namespace {

// Gives the constructors one common function type, so that the table can hold them as plain
// pointers; any further constructor parameters keep their defaults.
template <class Layer>
Stratum* make(LASheader* header)
{
  return new Layer(header);
}

// every layer class a reader accepts, by type, fields and compression
struct LayerClass
{
  U32 type;
  U32 fields;
  U32 compression;
  Stratum* (*create)(LASheader* header);
};

using namespace stratum_code;

// The three values of a row must be unique, since the search stops at the first match.
// StratumHeader has a lambda of its own because it is constructed with three arguments; as it
// captures nothing, it converts to the function pointer.
const LayerClass LAYER_CLASSES[] = {
    {TYPE_HEADER, FIELDS_ALL, COMPRESSION_NONE,
     [](LASheader* h) -> Stratum* { return new StratumHeader(h, 0, nullptr); }},
    {TYPE_ADD_VLR, FIELDS_ALL, COMPRESSION_NONE, make<StratumAddVLR>},
    {TYPE_REPLACE, FIELDS_CLASSIFICATION, COMPRESSION_NONE, make<StratumReplaceClassificationRaw>},
    {TYPE_REPLACE, FIELDS_USER_DATA, COMPRESSION_NONE, make<StratumReplaceUserDataRaw>},
    {TYPE_REPLACE, FIELDS_Z, COMPRESSION_NONE, make<StratumReplaceZRaw>},
    {TYPE_REPLACE, FIELDS_CLASSIFICATION, COMPRESSION_POINTWISE, make<StratumReplaceClassification>},
    {TYPE_REPLACE, FIELDS_WITHHELD, COMPRESSION_POINTWISE, make<StratumReplaceWithheld>},
    {TYPE_REPLACE, FIELDS_SYNTHETIC, COMPRESSION_POINTWISE, make<StratumReplaceSynthetic>},
    {TYPE_REPLACE, FIELDS_KEYPOINT, COMPRESSION_POINTWISE, make<StratumReplaceKeypoint>},
    {TYPE_REPLACE, FIELDS_OVERLAP, COMPRESSION_POINTWISE, make<StratumReplaceOverlap>},
    {TYPE_REPLACE, FIELDS_USER_DATA, COMPRESSION_POINTWISE, make<StratumReplaceUserData>},
    {TYPE_REPLACE, FIELDS_Z, COMPRESSION_POINTWISE, make<StratumReplaceZ>},
    {TYPE_REPLACE, FIELDS_EXTENDED, COMPRESSION_POINTWISE, make<StratumReplaceExtendedAttributes>},
    {TYPE_DIFF, FIELDS_XY, COMPRESSION_POINTWISE, make<StratumDiffXY>},
    {TYPE_DIFF, FIELDS_Z, COMPRESSION_POINTWISE, make<StratumDiffZ>},
    {TYPE_DIFF, FIELDS_XYZ, COMPRESSION_POINTWISE, make<StratumDiffXYZ>},
    {TYPE_ADD, FIELDS_RGB, COMPRESSION_NONE, make<StratumAddRGBRaw>},
    {TYPE_ADD, FIELDS_RGB, COMPRESSION_POINTWISE, make<StratumAddRGB>},
    {TYPE_DELETE, FIELDS_ALL, COMPRESSION_POINTWISE, make<StratumDelete>},
    {TYPE_APPEND, FIELDS_ALL, COMPRESSION_NONE, make<StratumAppend>},
    {TYPE_FILTER, FIELDS_ALL, COMPRESSION_NONE, make<StratumFilter>},
    {TYPE_TRANSFORM, FIELDS_ALL, COMPRESSION_NONE, make<StratumTransform>},
};

}  // namespace

Stratum* create_stratum(U32 type, U32 fields, U32 compression, LASheader* header)
{
  // TYPE_ADD with FIELDS_RGB and COMPRESSION_POINTWISE passes over the StratumAddRGBRaw row, whose
  // compression differs, and creates StratumAddRGB.
  for (const LayerClass& c : LAYER_CLASSES)
    if (c.type == type && c.fields == fields && c.compression == compression) return c.create(header);
  return nullptr;
}
