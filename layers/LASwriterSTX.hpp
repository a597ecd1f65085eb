#ifndef LAYERS_LASWRITERSTX_HPP
#define LAYERS_LASWRITERSTX_HPP

#include <sys/stat.h>
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "io/LASwriter.hpp"
#include "io/file_lock.hpp"
#include "io/staged_file.hpp"
#include "layers/Stratum.hpp"
#include "layers/point_file_fingerprint.hpp"
#include "pointlib/LASheader.hpp"

class ByteStreamOutFileLE;
class LASreader;
class StratumOptions;

// The most layers one STX file holds: strata -del names the layers it deletes by one bit each of a
// 32-bit mask (layers 1 to 32), so a layer above the 32nd could only go from the top. A writer that
// would make the stack hold more refuses before anything is written: "ERROR: cannot add 2 layers to
// the 31 layers in 'a.stx'. an STX file holds at most 32 layers".
const U32 STX_MOST_LAYERS = 32;

// Records the changes a tool makes to a point file as layers of that file's STX file instead of
// writing a new point file. The tool declares its layers (adders), opens the writer on the point
// file it read, hands it every point as a StratumPoint (the changed point with its input_point),
// lets it update the header and closes it.
//
// The writer keeps its own copy of the fields of the header it was made from, without its records:
// every layer is attached to that copy and takes its modifications from it, so no layer writes into
// a reader's header, and the record counts that update_header takes from another header are numbers
// a layer may record, never the length of a record list the copy would have to free.
//
// The STX file is never changed in place: open stages a new version beside it (io/staged_file.hpp;
// the kept layers of an existing file copied first), close finishes the new layers, writes the
// layer count, writes the file to the disk and only then renames it over the STX file. A failed or
// abandoned writer leaves the old STX file as it was. The STX file's name is held with a FileLock
// from open to the rename, and the layers kept from a layered source must come from the file as
// that source read it: runs that write one file at the same time follow one another or fail, and
// never lose a layer without a word. A run that reads the layers it adds to locks the name before
// it reads them and hands that lock to the writer (commit_under): such runs follow one another. An
// STX file that is a symbolic link is written where the link leads. An existing STX file the user
// may not write is not replaced.
class LASwriterSTX : public LASwriter
{
public:
  explicit LASwriterSTX(const LASheader* header);
  ~LASwriterSTX() override;

  bool set_directory(const char* directory);

  // layer adders, refused once the writer is open
  bool change_header(U32 modification_mask, const char* description);
  bool add_vlr(const char* user_id, U16 record_id, U16 record_length_after_header, const U8* data, bool add_always,
               U32 modification_mask, const char* description);
  bool replace_field(const char* field, U32 modification_mask, const char* description, U32 num_values = 0,
                     const F64* values = nullptr);
  bool difference_field(const char* field, U32 modification_mask, const char* description);
  bool add_attribute(const char* name, U32 modification_mask, const char* description, U32 num_values = 0,
                     const F64* values = nullptr);
  bool transform_points(const char* transform_text, U32 modification_mask, const char* description);
  bool filter_points(const char* filter_text, U32 modification_mask, const char* description);
  bool delete_points(U32 modification_mask, const char* description, U32 num_values = 0, const F64* values = nullptr);
  bool append_points(U32 modification_mask, const char* description);
  // the modification mask of the layer added last (with its class's own bits); 0 without layers
  U32 get_last_modification_mask() const;

  // Before open: the writer commits under a lock on its STX file's name that the caller took before
  // it read the layers the new ones follow (and keeps alive until the writer is done), instead of
  // locking the name at open. The writer releases it as its own: at the commit, or when discarded.
  // open refuses the lock of another file ("ERROR: the lock held is not that of '<stx>'") and leaves
  // it alone.
  void commit_under(FileLock* held);

  // With append the new layers follow the layers that a layered source loaded (or all layers of
  // the existing STX file for any other source); a missing STX file is created. Without append
  // the STX file is made anew. The first layer writes straight into the file unless buffer_all.
  bool open(const char* point_file_name, const LASreader* source, bool append, bool buffer_all = false,
            U32 io_buffer_size = 65536);

  // hands the point to every layer in order (a deleted point to no later layer)
  bool write_point(const StratumPoint* point);
  // a point without its input_point cannot be recorded: refused with an ERROR line
  using LASwriter::write_point;
  bool write_point_default(const LASpoint* point) override;
  bool chunk() override { return true; }
  bool update_header(const LASheader* header, bool use_inventory = false, bool update_extra_bytes = false) override;
  // the bytes of the new layers; 0 after a failure, when the old STX file stays as it was. A kept file
  // whose layers record points but got fewer records than the header announces points (and no filter
  // in front) is written with a WARNING that compares the two counts.
  I64 close(bool update_npoints = true) override;
  // a layer file the caller does not keep is not written: the STX file stays as it was
  I64 close_unkept() override;

  // For a tool that checks the finished file before it commits it, or that commits a point file and
  // its STX file together, under the STX file's lock: with hold_commit, close finishes the new file,
  // which waits in a folder of its own under the STX file's own last name. commit gives the file the
  // STX file's name. Held or not, the warning that an existing STX file is replaced ("WARNING:
  // replacing '<name>' that holds <n> layers") comes once the new file has its name.
  void hold_commit();
  bool commit();
  const std::string& get_finished_file_name() const { return staged.temporary(); }
  // commit_pair commits the point file (staged, written and closed by the tool; with no temporary
  // file, one written directly) and then the STX file as one pair. The old STX file is withdrawn
  // first (it takes the name "<STX name>.<process id>.old"), so that a run killed between the renames
  // leaves a point file without STX file, never one with a stranger's layers; each rename reaches the
  // disk (the file's bytes before it, its folder after it) before the next starts, so that a power cut
  // keeps that order too. When the STX file cannot take its name, the point file is put back as it
  // was, and then the withdrawn STX file. Every signal the interrupt cleanup takes waits until the
  // renames and the put-backs are done. False after an ERROR line; `point_file_left` then says whether
  // the new point file kept its name all the same (it could not be put back).
  bool commit_pair(StagedFile* point_file, bool* point_file_left = nullptr);

  // A new STX file keeps a fingerprint of sampled records of the point file (see STXheader.hpp),
  // read from the named point file when the writer opens. A tool that writes the point file together
  // with its layers turns this off before open: the file of that name is not yet the one the layers
  // belong to. An appended file keeps the fingerprint it has, and its point file must match it.
  void record_point_fingerprint(bool record);
  // Before open: the rules under which open reads the point file again by its name for that
  // fingerprint, or to match the one an appended file keeps (see point_file_fingerprint.hpp); none:
  // a regular file only.
  void read_point_file_again_under(ReadAgainRules rules);

  // A tool that writes the point file together with its layers writes the points as the source's
  // filter and transform left them: layers that filter and transform them again, on reading, may not
  // give them back. With optional_source_layers before open, the layers open puts in front for the
  // source's filter and transform are held in memory with the others (no layer writes straight into the
  // file), and leave_out_source_layers, before close, leaves them out of the file.
  void optional_source_layers();
  void leave_out_source_layers();
  // the layers open put in front for the source's filter and transform, in their order (0 to 2)
  U32 get_number_of_source_layers() const { return source_layers; }
  const StratumOptions* get_source_layer(U32 i) const;

  // The STX header holds a copy of the point file's header, written when the writer opens. A tool
  // whose point file's header is counted from the points it writes gives that header here before
  // close, which writes the copy anew, so that the pair describes one and the same set of points.
  void describe_point_file(const LASheader& point_file_header);

  const LASheader& get_header() const { return header; }
  U32 get_number_of_layers() const { return static_cast<U32>(layers.size()); }
  // the layers of the existing STX file that the new ones follow (0 before open)
  U32 get_number_of_kept_layers() const { return kept_layers; }
  const std::string& get_stx_file_name() const { return stx_name; }

private:
  bool refuse_after_open(const char* adder) const;
  bool add_layer(Stratum* layer, const char* what, const char* field = nullptr);
  bool add_ignored_classes(Stratum* layer, U32 num_values, const F64* values, U32 first);
  bool put_source_layers_in_front(const LASreader* source);
  bool lock_stx_name();
  bool create_temporary();
  bool copy_kept_layers(const char* point_file_name, const LASreader* source, const LASheader* point_header,
                        U32 io_buffer_size);
  bool take_finished_file();
  bool commit_and_unlock();
  void settle_commit();
  bool withdraw_existing();
  void discard();
  bool records_fit_header() const;
  // the STX file as the messages name it: a file written under another name (see ShownFileName)
  // is named as the user knows it
  const char* shown_name() const;

  LASheader header;
  std::vector<std::unique_ptr<Stratum>> layers;
  U32 kept_layers = 0;
  std::string directory;
  std::string stx_name;
  FileLock own_lock;                           // the STX file's name, held from open to the rename
  FileLock* lock = &own_lock;                  // that lock, or one the caller took before it read
  StagedFile staged;                           // the new version until the rename
  bool held = false;                           // close leaves the rename to commit
  bool opened_for_commit = false;              // closed with a held commit: commit may rename
  bool replacing = false;                      // the commit warns that it replaces the STX file
  std::unique_ptr<LASheader> point_file_copy;  // written into the STX header at close, when given
  bool fingerprint_points = true;
  bool source_layers_optional = false;     // optional_source_layers
  U32 source_layers = 0;                   // the first layers, put in front for the source's filter and transform
  PointFileFingerprint point_fingerprint;  // what the STX header keeps
  ReadAgainRules read_again;               // read_point_file_again_under
  FILE* file = nullptr;
  std::unique_ptr<ByteStreamOutFileLE> stream;
  I64 start_of_layers = 0;
  I64 input_total = 0;  // points of the input: those after them are appended
  bool opened = false;
};

// the most characters of a layer's description that the tools write
const size_t LAYER_DESCRIPTION_LIMIT = 4095;

// The command line as a layer's description: every word from the program name on, joined by
// blanks; a line longer than LAYER_DESCRIPTION_LIMIT characters is cut there, with a WARNING line.
// A child of a run on several cores describes its layers with its parent's line
// (command_line_of_parent), which its parent cut and warned about: the layers of an input are those
// one process writes.
std::string layer_description_from_command_line(int argc, const char* const argv[]);

// every word from the program name on, joined by blanks
std::string joined_command_line(int argc, const char* const argv[]);

#endif
