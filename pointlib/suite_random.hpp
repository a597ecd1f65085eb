#ifndef POINTLIB_SUITE_RANDOM_HPP
#define POINTLIB_SUITE_RANDOM_HPP

// The suite's own random generator, the same on every platform and independent of the C library:
// a linear congruential generator with multiplier 214013 and increment 2531011 whose results are
// bits 16 to 30 of the state (0 to 32767). Each user keeps its own state.

#include "pointlib/types.hpp"

// Advances the state by one step and returns the next 15-bit result.
inline U32 next_random15(U32* state)
{
  *state = *state * 214013u + 2531011u;
  return (*state >> 16) & 0x7FFFu;
}

#endif
