#ifndef TOOLS_ECHOCHECK_RETURN_DISTANCE_STORE_HPP
#define TOOLS_ECHOCHECK_RETURN_DISTANCE_STORE_HPP

// The store mode: every point gets the attribute "return distance", the 3D distance (in coordinate
// units) from the return before it in its pulse, in return-number order; 0 for the first or only
// return of a pulse.

#include <array>
#include <vector>

#include "pointlib/LASheader.hpp"
#include "pointlib/LASpoint.hpp"
#include "tools/echocheck/point_output.hpp"
#include "tools/echocheck/pulse_buffer.hpp"

// the name of the attribute
extern const char* const RETURN_DISTANCE_NAME;
// the largest distance the attribute holds (a signed 16-bit value of 0.01 steps)
const F64 RETURN_DISTANCE_MAX = 327.67;

// Makes the output header carry the attribute: an attribute of that name is removed first, the new
// one is added last, the record length follows the attributes, the extra-bytes record is rebuilt
// and the input's compressor set-up is dropped. False, after an error line naming the input, when
// the input has extra bytes that no attribute describes (their place would be lost) or the record
// would grow too long. `extra_bytes` is the number of extra bytes of the input's points.
bool add_return_distance_attribute(LASheader* header, I32 extra_bytes, const char* input_name);

// The store mode's handling of each pulse: every point is read back, copied field by field into a
// point laid out for the output header, given its distance, and written.
class ReturnDistanceStore
{
public:
  ReturnDistanceStore(const LASpoint& layout, const LASheader& input_header, PointOutput output);

  // sets the output point up for the output header; false after the message of the refused layout
  bool init(const LASheader* output_header);

  bool admit(const LASpoint&, bool, I64) { return true; }
  bool handle_pulse(const PulseBuffer& buffer, U32 count);

  U32 pulses = 0;     // pulses of more than one point
  U32 distances = 0;  // distances between their returns
  U32 clamped = 0;    // distances above RETURN_DISTANCE_MAX

private:
  // one attribute kept from the input: where its bytes are in the input and in the output
  struct KeptAttribute
  {
    I32 from;
    I32 to;
    I32 size;
  };

  LASpoint input_point;
  LASpoint output_point;
  const LASheader& input_header;
  PointOutput output;
  std::vector<KeptAttribute> kept;
  I32 distance_start = 0;
  // reused for every pulse: the reading-order indices sorted by return number, and the distances
  std::vector<U32> order;
  std::vector<I16> values;

  void compute_distances(const PulseBuffer& buffer, U32 count);
};

#endif
