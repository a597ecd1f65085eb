#ifndef POINTLIB_FORMATS_LASWRITERWRL_HPP
#define POINTLIB_FORMATS_LASWRITERWRL_HPP

#include <cstdio>
#include <string>
#include <vector>

#include "io/formats/LASwriterSide.hpp"
#include "pointlib/types.hpp"

class LASheader;
class LASpoint;

// Writes the points as one VRML 2.0 point set: a Shape whose PointSet lists the coordinates and, for
// points with colours, a colour per point (kept in memory until `close`, since the colour list
// follows the coordinates); points without colours get one fixed material colour.
class LASwriterWRL : public LASwriterSide
{
public:
  LASwriterWRL() = default;
  ~LASwriterWRL() override;

  // creates the file; parse_text containing "RGB" (or none) writes colours when the points have them
  bool open(const char* file_name, const LASheader* header, const char* parse_text = nullptr);
  bool open(FILE* file, const LASheader* header, const char* parse_text = nullptr);

  bool write_point_default(const LASpoint* point) override;
  I64 close(bool patch_point_count = true) override;

private:
  bool put(const std::string& text);

  bool colours = false;
  std::vector<U8> rgb;  // three bytes per point written
  std::string line;
  I64 bytes = 0;
};

#endif
