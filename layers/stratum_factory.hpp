#ifndef LAYERS_STRATUM_FACTORY_HPP
#define LAYERS_STRATUM_FACTORY_HPP

#include "pointlib/types.hpp"

class LASheader;
class Stratum;

// A new layer of the class that a record's type, fields and compression select, attached to the
// header; null for a combination that no reader accepts.
Stratum* create_stratum(U32 type, U32 fields, U32 compression, LASheader* header);

#endif
