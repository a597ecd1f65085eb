#ifndef LAYERS_LASREADERSTX_HPP
#define LAYERS_LASREADERSTX_HPP

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "io/LASreader.hpp"
#include "io/file_identity.hpp"
#include "layers/STXheader.hpp"

class ByteStreamInLayer;
class FileLock;
class PointRecordDigest;
class Stratum;
class StratumAppend;

// Reads a point file through the layers of its STX file. It wraps the point file's reader (the
// inner reader), loads the first n layers of the STX file and delivers every point as those
// layers change it; its header is the point file's header as changed by them.
//
// The inner reader's area of interest, filter and transform move to this reader at open, so that
// they act on the changed points; the inner reader delivers every point unchanged. The area is set
// again once the layers are loaded: the header it narrows, and whether it misses the points at all,
// are those of the changed file. The inner header is copied (the inner reader keeps its own, whole).
//
// Ownership: after a successful open and load_layers the reader owns the inner reader. When open
// or load_layers fails, the inner reader goes back to the caller as it was given (its area,
// filter and transform restored) and the caller deletes it.
class LASreaderSTX : public LASreader
{
public:
  LASreaderSTX();
  ~LASreaderSTX() override;

  // the folder of the STX file (none: beside the point file)
  bool set_directory(const char* directory);
  // Before open: the layers are read from this file instead of the STX file named after the point
  // file, such as a finished STX file before it takes its name.
  void read_layers_from(const std::string& stx_file);
  // Before open: the layers are read from the STX file `opened` reads (a view of another reader's,
  // get_opened_stx), the very file that reader opened, whatever took its name since. A later pass
  // over an input so reads the version of the STX file its first pass read.
  void read_layers_from(const ByteStreamInLayer& opened);
  // Before open: the rules under which open reads the point file again by its name, for the
  // fingerprint of its records (see point_file_fingerprint.hpp); none: a regular file only
  void read_point_file_again_under(ReadAgainRules rules);
  bool open(const char* point_file_name, LASreader* inner, U32 io_buffer_size = 65536);
  // n below 0: all but the last -n layers; above the stored count: all
  bool load_layers(I32 n);

  U32 get_number_of_layers() const { return static_cast<U32>(layers.size()); }
  // the number of layers the STX file holds
  U32 get_stored_number_of_layers() const { return stx.num_layers; }
  I64 get_layer_start(U32 i) const;
  I64 get_layer_end(U32 i) const;
  I64 get_layer_size(U32 i) const;
  U32 get_layer_type(U32 i) const;
  const Stratum* get_layer(U32 i) const { return i < layers.size() ? layers[i].get() : nullptr; }
  bool print_layers(FILE* file, I32 num, bool brief) const;
  // Whether the counts the loaded layers set fit `points` points: the total, and the counts by
  // return as a writer takes them (the legacy ones where they are set) for no more points. True when
  // no layer sets counts; false after an ERROR line. The reader checks the points it delivered so.
  bool counts_fit(U64 points) const;
  const std::string& get_stx_file_name() const { return stx_file_name_; }
  // the STX file as open found it; the layers load from that file only, through the descriptor
  // open got, even after another file took its name
  const FileIdentity& get_stx_stamp() const { return stx_stamp; }
  // the STX file as open opened it; null before
  const ByteStreamInLayer* get_opened_stx() const { return stx_file.get(); }
  // Whether the layers were loaded from the file the lock holds, as it was when it was locked (not
  // written since, not even in place); else false after "ERROR: '<shown>' was changed by another run
  // meanwhile". A run that rewrites the file from what it read checks this under its lock.
  bool check_loaded_from(const FileLock& lock) const;
  // the point file's reader and its header (as the point file holds it)
  const LASreader* get_inner() const { return inner; }
  // position after the STX file header
  I64 get_start_of_layers() const { return start_of_layers; }

  I32 get_format() const override;
  bool has_layers() const override { return true; }
  bool has_error() const override;
  bool seek(const I64) override { return false; }
  ByteStreamIn* get_stream() const override { return nullptr; }
  void close(bool close_stream = true) override;
  bool read_point_default() override;

private:
  // gives the inner reader back to the caller with its area, filter and transform
  void release_inner();
  // copies the inner reader's point into this reader's point (fields the inner point lacks reset)
  void copy_inner_point();
  // applies the layers from index `first` on; false when the point was deleted or reading failed
  bool apply_layers(size_t first);
  void fail_layer(size_t index, const char* what);

  LASreader* inner = nullptr;
  bool owns_inner = false;
  LASreader::Area moved_area;
  LASfilter* moved_filter = nullptr;
  LAStransform* moved_transform = nullptr;
  std::string directory;
  std::string given_stx_file;  // read_layers_from
  // read_layers_from another reader's STX file: a view on it
  std::unique_ptr<ByteStreamInLayer> given_stx_stream;
  ReadAgainRules read_again;  // read_point_file_again_under
  std::string stx_file_name_;
  // the STX file as open found it, at its header; every layer reads through a view of it
  std::unique_ptr<ByteStreamInLayer> stx_file;
  FileIdentity stx_stamp;
  STXheader stx;
  I64 start_of_layers = 0;
  I64 stx_file_size = 0;
  std::vector<std::unique_ptr<Stratum>> layers;
  bool inner_exhausted = false;
  bool failed = false;
  // whether the loaded layers set point counts, and the points delivered while they do
  bool layers_set_counts = false;
  U64 delivered = 0;
};

// The point of the point file as the layers of its STX file get it: the values of `source` in the
// layout of `point` (the one the layers leave), a field `source` does not supply reset, and the LAS 1.4
// fields derived from the legacy ones when only `point` has them (the scanner channel taken as it is).
void copy_point_for_layers(const LASpoint& source, LASpoint* point);

// Whether the point file and an STX file written for it pass every check a reader of the pair makes
// before its first point: the point file opens, the STX header fits its header, every layer loads,
// and the counts the layers set fit `points` points. A program that writes a pair checks it so before
// it commits the pair; the STX file may have any name (a finished file before it takes its own), and the
// point file may lie in `written` until it takes `point_file_name`, the name its readers choose their
// reader by. Without `given` only headers are read; with it every point is read through the layers too,
// and the pair passes only when it gives back the points of that digest, no more and no fewer, each as
// it was. False after the reader's ERROR lines, or after one that says which points do not come back.
bool pair_passes_reader_checks(const char* point_file_name, const char* stx_file, U64 points,
                               const char* written = nullptr, const PointRecordDigest* given = nullptr);

#endif
