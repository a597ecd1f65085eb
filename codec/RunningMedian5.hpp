#ifndef CODEC_RUNNINGMEDIAN5_HPP
#define CODEC_RUNNINGMEDIAN5_HPP

#include "pointlib/types.hpp"

// Running median of coordinate differences: five values kept in ascending order and a flag that
// says on which side the next value replaces one, so that the middle value follows the recent
// differences without sorting.
class RunningMedian5
{
public:
  RunningMedian5() { init(); }

  void init()
  {
    values[0] = values[1] = values[2] = values[3] = values[4] = 0;
    high = true;
  }

  I32 get() const { return values[2]; }

  void add(I32 v)
  {
    if (high)
    {
      if (v < values[2])
      {
        values[4] = values[3];
        values[3] = values[2];
        if (v < values[0])
        {
          values[2] = values[1];
          values[1] = values[0];
          values[0] = v;
        }
        else if (v < values[1])
        {
          values[2] = values[1];
          values[1] = v;
        }
        else
        {
          values[2] = v;
        }
      }
      else
      {
        if (v < values[3])
        {
          values[4] = values[3];
          values[3] = v;
        }
        else
        {
          values[4] = v;
        }
        high = false;
      }
    }
    else
    {
      if (values[2] < v)
      {
        values[0] = values[1];
        values[1] = values[2];
        if (values[4] < v)
        {
          values[2] = values[3];
          values[3] = values[4];
          values[4] = v;
        }
        else if (values[3] < v)
        {
          values[2] = values[3];
          values[3] = v;
        }
        else
        {
          values[2] = v;
        }
      }
      else
      {
        if (values[1] < v)
        {
          values[0] = values[1];
          values[1] = v;
        }
        else
        {
          values[0] = v;
        }
        high = true;
      }
    }
  }

private:
  I32 values[5];
  bool high;
};

#endif
