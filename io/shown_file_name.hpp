#ifndef IO_SHOWN_FILE_NAME_HPP
#define IO_SHOWN_FILE_NAME_HPP

#include <cstring>

// The name the messages give a file that is written under another name. A program writes an output
// through a temporary file and renames it on success; its messages name the output the user gave,
// never the temporary file. While a ShownFileName lives, `of` gives `shown` for `written`; it acts on
// the thread that made it, where the writer is opened, and restores what was there before.
class ShownFileName
{
public:
  ShownFileName(const char* written, const char* shown) : outer_written(written_name), outer_shown(shown_name)
  {
    written_name = written;
    shown_name = shown;
  }
  ~ShownFileName()
  {
    written_name = outer_written;
    shown_name = outer_shown;
  }
  ShownFileName(const ShownFileName&) = delete;
  ShownFileName& operator=(const ShownFileName&) = delete;

  // the name a message gives the file `name`
  static const char* of(const char* name)
  {
    if (name && written_name && shown_name && std::strcmp(name, written_name) == 0) return shown_name;
    return name;
  }

private:
  static inline thread_local const char* written_name = nullptr;
  static inline thread_local const char* shown_name = nullptr;
  const char* outer_written;
  const char* outer_shown;
};

#endif
