#ifndef POINTLIB_PRINTABLE_BYTES_HPP
#define POINTLIB_PRINTABLE_BYTES_HPP

// A fixed-width code read from a file (a signature, an encoding) as a message shows it: printable
// ASCII characters as they stand and every other byte, a zero too, as \xNN, so that a damaged or
// foreign file puts no raw bytes into a message and the user sees every byte it holds there. The
// backslash that begins \xNN is itself shown as \x5C, so that each shown text reads back as one
// series of bytes. Messages put the shown code between quotes, where blanks at its ends stay visible.

#include <cstddef>
#include <string>

std::string printable_bytes(const void* bytes, size_t count);

#endif
