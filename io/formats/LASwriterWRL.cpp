/*
 * Coordinates go to the output as each point arrives, while colours gather in memory, because the
 * colour list can only follow the finished coordinate list. `open` writes the scene up to the
 * opening bracket of the point list, `write_point_default` adds one line to it, and `close` ends
 * that list, writes the colours and shuts the remaining braces. The output is therefore complete
 * VRML only after `close`. Both lists must keep the same order and length, since the n-th colour
 * belongs to the n-th coordinate.
 */
#include "io/formats/LASwriterWRL.hpp"

#include <cstring>
#include <new>

#include "io/formats/LASwriterTXT.hpp"
#include "io/formats/output_file.hpp"
#include "pointlib/LASheader.hpp"
#include "pointlib/LASpoint.hpp"
#include "pointlib/error_line.hpp"

namespace {

// the colour list starts with room for this many points and doubles when full
const size_t FIRST_COLOUR_CAPACITY = 1024;

// whether the points of the header's point type carry colours, as the type's point layout says
bool has_colours(const LASheader& header)
{
  // This point is set up only to ask for its layout; a layout that `init` refuses counts as having
  // no colours.
  LASpoint layout;
  return layout.init(nullptr, header.point_data_format, header.point_data_record_length) && layout.has_rgb;
}

}  // namespace

LASwriterWRL::~LASwriterWRL()
{
  // An output still open gets its colour list and closing braces here.
  if (file) close();
}

bool LASwriterWRL::open(const char* file_name, const LASheader* header, const char* parse_text)
{
  FILE* created = create_output_file(file_name, "w");
  if (created == nullptr) return false;
  if (!open(created, header, parse_text))
  {
    // The other overload does not close the stream when it fails, so it is closed here, and `file`
    // is cleared to keep the destructor from writing to it.
    std::fclose(created);
    file = nullptr;
    return false;
  }
  own_file = true;
  return true;
}

bool LASwriterWRL::open(FILE* file, const LASheader* header, const char* parse_text)
{
  if (!check_output_stream(file) || header == nullptr) return false;
  start_output(file);
  quantizer = *header;
  bytes = 0;
  rgb.clear();

  colours = false;
  if (parse_text == nullptr)
  {
    colours = has_colours(*header);
  }
  else if (std::strstr(parse_text, "RGB"))
  {
    colours = has_colours(*header);
    if (!colours) std::fprintf(stderr, "WARNING: points do not have RGB colors\n");
  }
  if (colours)
  {
    try
    {
      rgb.reserve(3 * FIRST_COLOUR_CAPACITY);
    }
    catch (const std::bad_alloc&)
    {
      print_error("ERROR: cannot allocate colours of %zu points\n", FIRST_COLOUR_CAPACITY);
      return false;
    }
  }
  else
  {
    // Swapping with an empty vector gives back the memory of an earlier output, which `clear`
    // would keep.
    std::vector<U8>().swap(rgb);
  }

  put("#VRML V2.0 utf8\n");
  put("Shape {\n");
  if (!colours)
  {
    put("\tappearance Appearance {\n");
    put("\t\tmaterial Material {\n");
    put("\t\t\temissiveColor .5 .2 .7\n");
    put("\t\t}\n");
    put("\t}\n");
  }
  put("\tgeometry PointSet {\n");
  put("\t\tcoord Coordinate {\n");
  put("\t\t\tpoint [\n");
  return !failed;
}

bool LASwriterWRL::put(const std::string& text)
{
  if (std::fwrite(text.data(), 1, text.size(), file) != text.size()) return fail("ERROR: writing VRML output failed\n");
  bytes += static_cast<I64>(text.size());
  return true;
}

bool LASwriterWRL::write_point_default(const LASpoint* point)
{
  if (file == nullptr || failed) return false;
  line = LASwriterTXT::coordinate_text(quantizer.get_x(point->X), quantizer.x_scale_factor);
  line.push_back(' ');
  line += LASwriterTXT::coordinate_text(quantizer.get_y(point->Y), quantizer.y_scale_factor);
  line.push_back(' ');
  line += LASwriterTXT::coordinate_text(quantizer.get_z(point->Z), quantizer.z_scale_factor);
  line.push_back('\n');
  if (!put(line)) return false;
  if (colours)
  {
    try
    {
      if (rgb.size() == rgb.capacity()) rgb.reserve(2 * rgb.capacity());
      for (int c = 0; c < 3; c++)
      {
        const U16 channel = point->rgb[c];
        // Each channel is reduced to 8 bits by its own size: 200 stays 200, while 51200 becomes
        // 200 by its high byte.
        rgb.push_back(static_cast<U8>(channel < 256 ? channel : channel >> 8));
      }
    }
    catch (const std::bad_alloc&)
    {
      print_error("ERROR: cannot allocate colours of %zu points\n", rgb.size() / 3 + 1);
      // The point's coordinates are already written without a colour, so further points are
      // refused.
      failed = true;
      return false;
    }
  }
  points_written++;
  return true;
}

I64 LASwriterWRL::close(bool)
{
  if (file == nullptr) return 0;
  put("\t\t\t]\n");
  put("\t\t}\n");
  if (colours)
  {
    put("\t\tcolor Color {\n");
    put("\t\t\tcolor [\n");
    char text[64];
    // Adding to `i` rather than subtracting from the size keeps an empty list from wrapping
    // around.
    for (size_t i = 0; i + 2 < rgb.size() && !failed; i += 3)
    {
      // Scales a byte to the range 0 to 1: 255 prints as 1.00 and 128 as 0.50.
      const F32 unit = 0.003921569f;
      std::snprintf(text, sizeof(text), "%.2f %.2f %.2f\n", static_cast<F64>(unit * rgb[i]),
                    static_cast<F64>(unit * rgb[i + 1]), static_cast<F64>(unit * rgb[i + 2]));
      put(text);
    }
    put("\t\t\t]\n");
    put("\t\t}\n");
  }
  put("\t}\n");
  put("}\n");
  std::vector<U8>().swap(rgb);
  return finish_output(bytes);
}
