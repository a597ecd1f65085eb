#ifndef GUI_LASOVERLAY_HPP
#define GUI_LASOVERLAY_HPP

// A source of overlay vertices drawn over the point files: it hands out the vertices of its lines
// and rings one at a time.
class LASoverlay
{
public:
  virtual bool reopen() = 0;
  virtual bool read_point() = 0;
  virtual bool close() = 0;
  virtual ~LASoverlay() = default;
};

#endif
