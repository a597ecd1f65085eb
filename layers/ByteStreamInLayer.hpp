#ifndef LAYERS_BYTESTREAMINLAYER_HPP
#define LAYERS_BYTESTREAMINLAYER_HPP

#include <sys/types.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "io/file_identity.hpp"
#include "pointlib/ByteStreamIn.hpp"

// The view of one layer on its STX file: a buffer and a position of its own on the one descriptor
// the file was opened with, and a bound that the reads cannot pass. Until the layer's size is known
// the bound is the end of the file; afterwards it is the end of the layer, so a layer whose coded
// data runs long meets the end of its stream (the integer -1 thrown) instead of decoding the next
// layer's bytes.
//
// Views made from one another share the descriptor and read at their own positions (pread), so
// every layer of a reader reads the file the reader opened, even after another run has put a new
// file in its place under the same name. The descriptor closes with the last view.
class ByteStreamInLayer : public ByteStreamInLittleEndian<ByteStreamIn>
{
public:
  // Opens the file for reading, positioned at `start`; null after "ERROR: cannot open file '%s': <system
  // cause>" (as "No such file or directory"). A name that leads to no regular file (a named pipe, a
  // device) is refused without waiting for a writer, after "ERROR: cannot open file '%s'".
  static std::unique_ptr<ByteStreamInLayer> open(const char* file_name, I64 start, U32 io_buffer_size = 0);
  // another view on the file this one reads, positioned at `start`; null after the ERROR line
  std::unique_ptr<ByteStreamInLayer> view_at(I64 start, U32 io_buffer_size = 0) const;
  ~ByteStreamInLayer() override;
  ByteStreamInLayer(const ByteStreamInLayer&) = delete;
  ByteStreamInLayer& operator=(const ByteStreamInLayer&) = delete;

  I64 get_file_size() const { return file->size; }
  // the name the file was opened by
  const std::string& get_file_name() const { return file->name; }
  // which file, in which state, the stream reads
  FileIdentity get_stamp() const { return identify_descriptor(file->descriptor); }
  I64 get_end() const { return end; }
  // narrows the bound; a bound beyond the file's end is the file's end
  void set_end(I64 end) { this->end = end < file->size ? end : file->size; }

  U32 getByte() override
  {
    if (position >= end) throw(int) - 1;
    if (position >= buffer_end || position < buffer_start) fill();
    return buffer[static_cast<size_t>(position++ - buffer_start)];
  }
  void getBytes(U8* bytes, const U32 num_bytes) override;
  bool isSeekable() const override { return true; }
  I64 tell() const override { return position; }
  bool seek(const I64 position) override;
  bool seekEnd(const I64 distance = 0) override { return distance >= 0 && distance <= end && seek(end - distance); }

private:
  // the descriptor all views of one opening share, with the size the file had then and its name
  struct OpenFile
  {
    OpenFile(int descriptor, I64 size, std::string name) : descriptor(descriptor), size(size), name(std::move(name)) {}
    ~OpenFile();
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    const int descriptor;
    const I64 size;
    const std::string name;
  };

  ByteStreamInLayer(std::shared_ptr<const OpenFile> file, U32 io_buffer_size);
  // a view on the open file at `start`; null after the ERROR line of a position outside it
  static std::unique_ptr<ByteStreamInLayer> positioned(std::shared_ptr<const OpenFile> file, I64 start,
                                                       U32 io_buffer_size);
  // reads at most `count` bytes from the position on (pread, resumed after a signal); the bytes got,
  // 0 at the end of the file, below 0 on an error
  ssize_t read_at(U8* bytes, size_t count) const;
  // reads the bytes from the position on into the buffer; throws -1 when the file has none there
  void fill();

  std::shared_ptr<const OpenFile> file;
  std::vector<U8> buffer;
  I64 buffer_start = 0;  // the file position of buffer[0]
  I64 buffer_end = 0;    // the file position after the bytes held
  I64 position = 0;
  I64 end;
};

#endif
