/*
 * Checks that waveform samples written to a companion file next to a LAS file come back unchanged,
 * and that broken files and missing inputs give exact messages on stderr. A header built from a
 * few shapes supplies the packet descriptors; the waveform writer stores the samples and fills
 * offset and size into the point's wave packet, which the reader later uses to find them. A
 * waveform therefore has to be written before its point. Expected samples are not kept but
 * computed again from the point's number. Several tests patch or cut the finished file at fixed
 * byte positions, so they depend on its exact layout.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codec/ArithmeticEncoder.hpp"
#include "io/LASreaderLAS.hpp"
#include "io/LASwaveform13reader.hpp"
#include "io/LASwaveform13writer.hpp"
#include "io/LASwriter.hpp"
#include "io/openers/LASreadOpener.hpp"
#include "io/openers/LASwriteOpener.hpp"
#include "pointlib/ByteStreamOutArray.hpp"
#include "pointlib/LASheader.hpp"
#include "pointlib/LASpoint.hpp"
#include "tests/support/file_contents.hpp"
#include "tests/support/scratch_directory.hpp"

namespace {

// Builds a little-endian number from its highest byte, offset + 7, down to the lowest, whatever
// the byte order of the machine. The caller makes sure that eight bytes follow offset.
U64 u64_at(const std::vector<U8>& bytes, size_t offset)
{
  U64 value = 0;
  for (int i = 7; i >= 0; i--) value = (value << 8) | bytes[offset + i];
  return value;
}

// What a test varies in a wave packet descriptor. The index is the number points refer to and
// starts at 1, since 0 in a point means no waveform; compression is 0 for raw and 1 for compressed
// samples.
struct Shape
{
  U8 index;
  U8 bits;
  U8 compression;
  U32 samples;
};

// A LAS 1.3 header of point type 4 with one wave packet descriptor per shape.
void make_header(LASheader* header, const std::vector<Shape>& shapes, U8 type = 4)
{
  header->clean();
  header->version_minor = 3;
  header->header_size = 235;
  header->offset_to_point_data = 235;
  header->point_data_format = type;
  // Record lengths of the two point types used here: 57 bytes for type 4, which carries a wave
  // packet, and 28 for type 1. Another type would need its own length.
  header->point_data_record_length = type == 4 ? 57 : 28;
  for (const Shape& s : shapes)
  {
    LASvlr_wave_packet_descr descriptor;
    descriptor.bits_per_sample = s.bits;
    descriptor.compression_type = s.compression;
    descriptor.number_of_samples = s.samples;
    descriptor.temporal_spacing = 1000;
    descriptor.digitizer_gain = 1.0;
    descriptor.digitizer_offset = 0.0;
    // The descriptor is a local of this loop, so the record gets its own heap copy. It is handed
    // to add_vlr and not freed here.
    U8* payload = static_cast<U8*>(std::malloc(sizeof(descriptor)));
    std::memcpy(payload, &descriptor, sizeof(descriptor));
    // The LAS format keeps the descriptor with index n in record 99 + n, so index 1 goes to record
    // 100. Tests use vlr_wave_packet_descr right after this function, so the table has to be
    // filled by then.
    header->add_vlr("LASF_Spec", static_cast<U16>(99 + s.index), sizeof(descriptor), payload);
  }
}

// the samples of point p: every value of the width once in a while, 16-bit ones little-endian
std::vector<U8> samples_of(U32 p, U32 count, U32 bits)
{
  std::vector<U8> bytes;
  for (U32 i = 0; i < count; i++)
  {
    // Sample 0 is the largest value of the width; the others jump about, with 40000 added at each
    // fifth, and are cut to the width on storing. For p = 1 and i = 1 the value is 7919 + 31 =
    // 7950 = 0x1F0E: 8 bits keep 0x0E, 16 bits give the bytes 0x0E, 0x1F.
    const U32 value = (i == 0) ? (bits == 8 ? 255 : 65535) : (i * 7919u + p * 31u + (i % 5 == 0 ? 40000u : 0u));
    bytes.push_back(static_cast<U8>(value));
    if (bits == 16) bytes.push_back(static_cast<U8>(value >> 8));
  }
  return bytes;
}

// Inverse of the byte order in samples_of; i counts samples, not bytes. With 16 bits, the bytes
// 0x0E, 0x1F at 2 * i give 7950 again.
U32 sample_at(const std::vector<U8>& bytes, U32 i, U32 bits)
{
  return bits == 8 ? bytes[i] : static_cast<U32>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
}

// Writes a LAS file of point type 4 and its waveform file through the write opener: one point per
// packet index given (0: a point without waveform). Returns the points' wave packets as written.
std::vector<LASwavepacket> write_las_with_waveforms(const std::string& las_name, LASheader* header,
                                                    const std::vector<U8>& indices)
{
  std::vector<LASwavepacket> packets;
  LASwriteOpener opener;
  opener.set_file_name(las_name.c_str());
  opener.set_waveforms_written(true);
  header->number_of_point_records = static_cast<U32>(indices.size());
  std::unique_ptr<LASwriter> writer(opener.open(header));
  std::unique_ptr<LASwaveform13writer> waveforms(opener.open_waveform13(header));
  EXPECT_TRUE(writer && waveforms);
  // EXPECT_TRUE records the failure but lets the function run on, and ASSERT cannot be used in a
  // function that returns a value. This return keeps null pointers from being used; the caller
  // then gets an empty list.
  if (!writer || !waveforms) return packets;
  LASpoint point;
  EXPECT_TRUE(point.init(header, header->point_data_format, header->point_data_record_length, header));
  for (U32 p = 0; p < indices.size(); p++)
  {
    point.X = 1000 + static_cast<I32>(p);
    point.Y = 2000;
    point.Z = -300;
    // Starts from a fresh packet, so that offset and size of the previous point do not stay in a
    // point without waveform.
    point.wavepacket = LASwavepacket();
    point.wavepacket.index = indices[p];
    // Location and direction are exact in binary, so the positions computed from them can be
    // compared without a tolerance.
    point.wavepacket.location = 2.5f;
    point.wavepacket.xt = 0.5f;
    point.wavepacket.yt = -0.25f;
    point.wavepacket.zt = 1.0f;
    // Index 0 has no descriptor to look up; such a point gets one dummy 8-bit sample, which
    // write_waveform must turn down.
    const LASvlr_wave_packet_descr* descriptor = indices[p] ? header->vlr_wave_packet_descr[indices[p]] : nullptr;
    const std::vector<U8> samples =
        samples_of(p, descriptor ? descriptor->number_of_samples : 1, descriptor ? descriptor->bits_per_sample : 8);
    // This call comes before write_point because it sets the packet's offset and size, which the
    // point record has to carry.
    EXPECT_EQ(waveforms->write_waveform(&point, samples.data()), indices[p] != 0) << p;
    EXPECT_TRUE(writer->write_point(&point));
    packets.push_back(point.wavepacket);
  }
  waveforms->close();
  EXPECT_GT(writer->close(), 0);
  return packets;
}

}  // namespace

TEST(Waveform, SamplesRoundTripBesideTheLasFile)
{
  struct Case
  {
    U8 bits;
    U8 compression;
    const char* companion;
    const char* description;
  };
  const Case cases[] = {
      {8, 0, "tile.wdp", "created by Vantrell (170915)"},
      {16, 0, "tile.wdp", "created by Vantrell (170915)"},
      {8, 1, "tile.wdz", "compressed by Vantrell (170915)"},
      {16, 1, "tile.wdz", "compressed by Vantrell (170915)"},
  };
  for (const Case& c : cases)
  {
    // The casts make the stream print numbers; a U8 would come out as a character.
    SCOPED_TRACE(testing::Message() << int(c.bits) << " bits, compression " << int(c.compression));
    ScratchDirectory dir("waveform_");
    const std::string las_name = dir.file("tile.las");
    const std::string companion = dir.file(c.companion);
    LASheader header;
    // The indices 1 and 3 leave a gap, so table position and descriptor index differ. The second
    // shape has a single sample, the shortest packet possible.
    make_header(&header, {{1, c.bits, c.compression, 60}, {3, c.bits, c.compression, 1}});
    const std::vector<U8> indices = {1, 3, 0, 1, 1, 3};
    testing::internal::CaptureStderr();
    const std::vector<LASwavepacket> packets = write_las_with_waveforms(las_name, &header, indices);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_EQ(packets.size(), indices.size());

    // the record header and the descriptor table
    const std::vector<U8> bytes = file_bytes(companion);
    // The fixed part is 60 bytes of record header, 24 of text, 2 for the count and 2 * 6 for the
    // table, 98 in total. Stopping here keeps the ranges below inside the file.
    ASSERT_GT(bytes.size(), 98u);
    // reserved 0xAABB, user id "LASF_Spec" zero-padded to 16 bytes, record id 65535
    std::vector<U8> expected_head = {0xBB, 0xAA, 'L', 'A', 'S', 'F', '_', 'S', 'p', 'e', 'c'};
    expected_head.resize(18, 0);
    expected_head.push_back(0xFF);
    expected_head.push_back(0xFF);
    EXPECT_EQ(std::vector<U8>(bytes.begin(), bytes.begin() + 20), expected_head);
    // The length field counts what follows the 60-byte record header. With raw 8-bit samples the
    // packets take 3 * 60 + 2 * 1 = 182 bytes, the file has 98 + 182 = 280 and the field holds
    // 220.
    EXPECT_EQ(u64_at(bytes, 20), bytes.size() - 60);
    std::string description(c.description);
    // Padded with zero bytes to the full field width, so that the comparison covers the padding
    // too.
    description.resize(32, '\0');
    EXPECT_EQ(std::string(bytes.begin() + 28, bytes.begin() + 60), description);
    EXPECT_EQ(std::string(bytes.begin() + 60, bytes.begin() + 84), "Vantrell waveform 170915");
    // A 16-bit count, then six bytes per descriptor: index in two bytes, compression, bits, and
    // the number of samples in two bytes, low byte first.
    const U8 table[14] = {2, 0, 1, 0, c.compression, c.bits, 60, 0, 3, 0, c.compression, c.bits, 1, 0};
    EXPECT_EQ(std::vector<U8>(bytes.begin() + 84, bytes.begin() + 98), std::vector<U8>(table, table + 14));

    // the packets follow each other from the end of the table
    EXPECT_EQ(static_cast<U64>(packets[0].offset), 86u + 6u * 2u);
    U64 next = packets[0].offset;
    for (size_t p = 0; p < packets.size(); p++)
    {
      // A point without waveform takes no room in the file, so next stays where it is.
      if (packets[p].index == 0) continue;
      EXPECT_EQ(static_cast<U64>(packets[p].offset), next) << p;
      // A raw size follows from the shape: 60 samples of 16 bits take 120 bytes. Compressed sizes
      // are not known beforehand and are checked through the chain of offsets and the file's end.
      if (c.compression == 0)
      {
        EXPECT_EQ(static_cast<U32>(packets[p].size), (packets[p].index == 1 ? 60u : 1u) * c.bits / 8) << p;
      }
      next = packets[p].offset + packets[p].size;
    }
    // No bytes are left over after the last packet.
    EXPECT_EQ(next, bytes.size());

    // read back through the LAS file and the read opener
    LASreaderLAS reader;
    ASSERT_TRUE(reader.open(las_name.c_str()));
    LASreadOpener read_opener;
    ASSERT_TRUE(read_opener.add_file_name(las_name.c_str()));
    // The descriptors come from the header just read from disk, not from the one used for writing,
    // so their trip through the file is tested as well.
    std::unique_ptr<LASwaveform13reader> waveforms(read_opener.open_waveform13(&reader.header));
    ASSERT_NE(waveforms, nullptr);
    EXPECT_EQ(waveforms->is_compressed(), c.compression != 0);
    for (U32 p = 0; p < indices.size(); p++)
    {
      SCOPED_TRACE(p);
      ASSERT_TRUE(reader.read_point());
      // Compares the packet as a whole, so the offset and size set by the waveform writer must
      // have reached the point record.
      EXPECT_EQ(std::memcmp(&reader.point.wavepacket, &packets[p], sizeof(LASwavepacket)), 0);
      testing::internal::CaptureStderr();
      const bool read = waveforms->read_waveform(&reader.point);
      EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
      // A point without waveform gives false but no message, unlike a damaged packet.
      ASSERT_EQ(read, indices[p] != 0);
      if (!read) continue;
      const U32 count = indices[p] == 1 ? 60 : 1;
      const std::vector<U8> expected = samples_of(p, count, c.bits);
      EXPECT_EQ(waveforms->nbits, c.bits);
      EXPECT_EQ(waveforms->nsamples, count);
      EXPECT_EQ(waveforms->spacing, 1000u);
      ASSERT_TRUE(waveforms->get_samples_xyz());
      // Starts at the largest U32 so that the first sample replaces it.
      U32 lowest = 0xFFFFFFFF, highest = 0;
      for (U32 i = 0; i < count; i++)
      {
        // Each successful call moves on by one sample and sets sample_value and sample_position;
        // after the last sample it returns false.
        ASSERT_TRUE(waveforms->has_samples_xyz());
        const U32 value = sample_at(expected, i, c.bits);
        EXPECT_EQ(waveforms->sample_value, value) << i;
        lowest = std::min(lowest, value);
        highest = std::max(highest, value);
        if (i == 0)
        {
          // the return itself lies return_location along the direction from the point
          EXPECT_EQ(waveforms->sample_position[0], reader.point.get_x() + 1.25);
          // 2.5 * -0.25 = -0.625 in y; x gets 2.5 * 0.5 = 1.25 and z 2.5 * 1.0 = 2.5.
          EXPECT_EQ(waveforms->sample_position[1], reader.point.get_y() - 0.625);
          EXPECT_EQ(waveforms->sample_position[2], reader.point.get_z() + 2.5);
        }
        else if (i == 1)
        {
          // one spacing of 1000 picoseconds earlier: 2.5 - 1000 along the direction
          EXPECT_EQ(waveforms->sample_position[0], reader.point.get_x() - 498.75);
          // (2.5 - 1000) * 1.0 = -997.5; in x the direction of 0.5 halves it to -498.75.
          EXPECT_EQ(waveforms->sample_position[2], reader.point.get_z() - 997.5);
        }
      }
      EXPECT_FALSE(waveforms->has_samples_xyz());
      EXPECT_EQ(waveforms->lowest_sample, lowest);
      EXPECT_EQ(waveforms->highest_sample, highest);
    }
    waveforms->close();
  }
}

TEST(Waveform, CompanionFileNameFollowsTheLasFileName)
{
  struct Case
  {
    const char* las;
    U8 compression;
    const char* companion;
  };
  // The ending takes over the upper case of the LAS name, and its last letter tells raw from
  // compressed.
  const Case cases[] = {
      {"name.las", 0, "name.wdp"}, {"name.las", 1, "name.wdz"}, {"TILE.LAS", 0, "TILE.WDP"},
      {"TILE.LAS", 1, "TILE.WDZ"}, {"scan.pcz", 1, "scan.wdz"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.las);
    ScratchDirectory dir("waveform_");
    const std::string las_name = dir.file(c.las);
    const std::string companion = dir.file(c.companion);
    LASheader header;
    // The first descriptor is raw in each case and the second follows the table, so one compressed
    // descriptor is enough for the .wdz ending. Such a file then holds raw and compressed packets
    // side by side.
    make_header(&header, {{1, 8, 0, 4}, {2, 8, c.compression, 4}});
    write_las_with_waveforms(las_name, &header, {2, 1});
    EXPECT_TRUE(file_exists(companion));
    LASwaveform13reader reader;
    EXPECT_TRUE(reader.open(las_name.c_str(), 0, header.vlr_wave_packet_descr.get()));
    // the waveform file itself is opened as given
    EXPECT_TRUE(reader.open(companion.c_str(), 0, header.vlr_wave_packet_descr.get()));
    reader.close();
  }
}

TEST(Waveform, PacketsInsideTheLasFileAreFoundFromTheHeader)
{
  ScratchDirectory dir("waveform_");
  const std::string separate = dir.file("strip.las");
  const std::string companion = dir.file("strip.wdp");
  const std::string inside = dir.file("inside.las");
  LASheader header;
  make_header(&header, {{1, 16, 0, 5}});
  const std::vector<LASwavepacket> packets = write_las_with_waveforms(separate, &header, {1, 1});
  // a point file whose waveform record starts at byte 1000
  std::vector<U8> bytes(1000, 0);
  const std::vector<U8> record = file_bytes(companion);
  // Packet offsets count from the start of the waveform record, not of the file. The second packet
  // lies at 60 + 24 + 2 + 6 + 10 = 102 in the record and so at byte 1102 here, and its offset
  // needs no change.
  bytes.insert(bytes.end(), record.begin(), record.end());
  write_bytes(inside, bytes);

  struct Case
  {
    U16 global_encoding;
    U32 offset_to_point_data;
    bool found;
  };
  // In the LAS format, bit 1 of the global encoding, value 2, says that the waveforms are inside
  // the file. The start must also lie beyond the offset to the point data: at 1000 against 1000 it
  // is not accepted.
  const Case cases[] = {{2, 235, true}, {0, 235, false}, {2, 1000, false}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(testing::Message() << c.global_encoding << " " << c.offset_to_point_data);
    header.global_encoding = c.global_encoding;
    header.offset_to_point_data = c.offset_to_point_data;
    header.start_of_waveform_data_packet_record = 1000;
    LASreadOpener opener;
    ASSERT_TRUE(opener.add_file_name(inside.c_str()));
    testing::internal::CaptureStderr();
    std::unique_ptr<LASwaveform13reader> reader(opener.open_waveform13(&header));
    const std::string messages = testing::internal::GetCapturedStderr();
    // Has to stop the test on a mismatch, since the reader is used below without another check.
    ASSERT_EQ(reader != nullptr, c.found);
    if (!c.found)
    {
      // without the flag, or with the start inside the point data, the file beside it is looked for
      EXPECT_EQ(messages, "ERROR: cannot open waveform file '" + inside + "'\n");
      continue;
    }
    // The point is not read from the file, whose first 1000 bytes are zeros; its wave packet is
    // the part that matters here.
    LASpoint point;
    ASSERT_TRUE(point.init(&header, 4, 57, &header));
    point.wavepacket = packets[1];
    ASSERT_TRUE(reader->read_waveform(&point));
    const std::vector<U8> expected = samples_of(1, 5, 16);
    for (U32 i = 0; i < 5; i++)
    {
      // After read_waveform the samples can be fetched at once; get_samples is not needed before
      // the first pass.
      ASSERT_TRUE(reader->has_samples());
      EXPECT_EQ(reader->sample_value, sample_at(expected, i, 16)) << i;
    }
  }
}

TEST(Waveform, CrossCheckComparesTheHeaderWithTheFile)
{
  struct Case
  {
    const char* what;
    std::vector<Shape> written;        // descriptors of the header the file is written with
    std::vector<Shape> read;           // descriptors of the header the file is read with
    void (*damage)(std::vector<U8>&);  // changes to the written file, or null
    bool opens;
    const char* messages;
  };
  // Byte 60 is the first of the text after the record header. Once it differs, the file counts as
  // written by other software and the descriptors are not compared, so even 8 against 16 bits
  // opens.
  auto no_text = [](std::vector<U8>& b) { b[60] = 'X'; };
  // With one descriptor the count lies at bytes 84 and 85, the index at 86 and 87, compression at
  // 88, bits at 89 and the samples at 90 and 91; each cut ends the file in or just before one of
  // these fields. Setting byte 87 to 1 turns index 1 into 257. The samples field has 16 bits, so
  // 80000 is read back as 80000 - 65536 = 14464. In the compression case the extra compressed
  // descriptor makes the reader look for the .wdz file.
  const Case cases[] = {
      {"same", {{1, 8, 0, 60}}, {{1, 8, 0, 60}}, nullptr, true, ""},
      {"80000 samples keep 16 bits",
       {{1, 8, 0, 80000}},
       {{1, 8, 0, 80000}},
       nullptr,
       false,
       "ERROR: cross-check - nsamples 14464 80000 of waveform descriptor 0 with index 1 is different\n"},
      {"bits",
       {{1, 8, 0, 60}},
       {{1, 16, 0, 60}},
       nullptr,
       false,
       "ERROR: cross-check - nbits 8 16 of waveform descriptor 0 with index 1 is different\n"},
      {"compression",
       {{1, 8, 1, 60}},
       {{1, 8, 0, 60}, {2, 8, 1, 60}},
       nullptr,
       false,
       "ERROR: cross-check - compression 1 0 of waveform descriptor 0 with index 1 is different\n"},
      {"unknown index",
       {{1, 8, 0, 60}, {7, 8, 0, 60}},
       {{1, 8, 0, 60}},
       nullptr,
       true,
       "WARNING: cross-check - waveform descriptor 1 with index 7 unknown\n"},
      {"other software", {{1, 8, 0, 60}}, {{1, 16, 0, 60}}, no_text, true, ""},
      {"index out of range",
       {{1, 8, 0, 60}},
       {{1, 8, 0, 60}},
       [](std::vector<U8>& b) { b[87] = 1; },
       false,
       "ERROR: cross-check - index 257 of waveform descriptor 0 out-of-range\n"},
      {"cut in the text",
       {{1, 8, 0, 60}},
       {{1, 8, 0, 60}},
       [](std::vector<U8>& b) { b.resize(70); },
       false,
       "ERROR: reading waveform descriptor cross-check\n"},
      {"cut before the count",
       {{1, 8, 0, 60}},
       {{1, 8, 0, 60}},
       [](std::vector<U8>& b) { b.resize(85); },
       false,
       "ERROR: reading number of waveform descriptors\n"},
      {"cut in an index",
       {{1, 8, 0, 60}},
       {{1, 8, 0, 60}},
       [](std::vector<U8>& b) { b.resize(87); },
       false,
       "ERROR: reading index of waveform descriptor 0\n"},
      {"cut before the compression",
       {{1, 8, 0, 60}},
       {{1, 8, 0, 60}},
       [](std::vector<U8>& b) { b.resize(88); },
       false,
       "ERROR: reading compression of waveform descriptor 0\n"},
      {"cut before the bits",
       {{1, 8, 0, 60}},
       {{1, 8, 0, 60}},
       [](std::vector<U8>& b) { b.resize(89); },
       false,
       "ERROR: reading nbits of waveform descriptor 0\n"},
      {"cut in the samples count",
       {{1, 8, 0, 60}},
       {{1, 8, 0, 60}},
       [](std::vector<U8>& b) { b.resize(91); },
       false,
       "ERROR: reading nsamples of waveform descriptor 0\n"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    ScratchDirectory dir("waveform_");
    const std::string las_name = dir.file("tile.las");
    const std::string companion = dir.file(c.written[0].compression ? "tile.wdz" : "tile.wdp");
    LASheader written;
    make_header(&written, c.written);
    LASwaveform13writer writer;
    // No packet is written: opening and closing already produce the record header and the
    // descriptor table, which is what the cross-check reads.
    ASSERT_TRUE(writer.open(las_name.c_str(), written.vlr_wave_packet_descr.get()));
    writer.close();
    if (c.damage)
    {
      std::vector<U8> bytes = file_bytes(companion);
      c.damage(bytes);
      write_bytes(companion, bytes);
    }
    LASheader read;
    make_header(&read, c.read);
    LASwaveform13reader reader;
    testing::internal::CaptureStderr();
    EXPECT_EQ(reader.open(las_name.c_str(), 0, read.vlr_wave_packet_descr.get()), c.opens);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.messages);
  }
}

TEST(Waveform, DamagedPacketsGiveOneErrorLine)
{
  struct Case
  {
    const char* what;
    U8 bits, compression;
    U32 samples;
    void (*damage)(LASheader*, std::vector<U8>&, LASwavepacket*);
    const char* message;
  };
  // a descriptor that asks for 2^30 samples, in a file whose cross-check text is gone
  auto huge = [](LASheader* h, std::vector<U8>& b, LASwavepacket*) {
    // The header is changed after writing and then passed to the reader, so the reader sees a
    // descriptor the file was not written with.
    h->vlr_wave_packet_descr[1]->number_of_samples = 0x40000000;
    // With the text intact the cross-check would find the different number of samples and refuse
    // the file at open, before a packet is read.
    b[60] = 'X';
  };
  // Ends the file in the middle of the second packet and leaves the first one whole.
  auto cut = [](LASheader*, std::vector<U8>& b, LASwavepacket* p) { b.resize(p->offset + p->size / 2); };
  // The byte count in a message is samples * bits / 8: 500 samples of 16 bits need 1000 bytes, and
  // 2^30 of them 2147483648, one more than a signed 32-bit number can hold.
  const Case cases[] = {
      {"raw 2^30 samples", 8, 0, 500, huge,
       "ERROR: cannot read 1073741824 bytes for waveform with 1073741824 samples of 8 bits\n"},
      {"compressed 2^30 samples", 16, 1, 500, huge,
       "ERROR: cannot read 2147483648 bytes for waveform with 1073741824 samples of 16 bits\n"},
      {"compressed cut inside the packet", 16, 1, 500, cut,
       "ERROR: cannot read 1000 bytes for waveform with 500 samples of 16 bits\n"},
      {"compressed 8 bits cut inside the packet", 8, 1, 500, cut,
       "ERROR: cannot read 500 bytes for waveform with 500 samples of 8 bits\n"},
      {"raw cut inside the packet", 16, 0, 500, cut,
       "ERROR: cannot read 1000 bytes for waveform with 500 samples of 16 bits\n"},
      {"offset beyond the file", 8, 0, 500,
       [](LASheader*, std::vector<U8>&, LASwavepacket* p) { p->offset = 1ull << 62; },
       "ERROR: cannot read 500 bytes for waveform with 500 samples of 8 bits\n"},
      {"12 bits", 8, 0, 500,
       [](LASheader* h, std::vector<U8>& b, LASwavepacket*) {
         h->vlr_wave_packet_descr[1]->bits_per_sample = 12;
         b[60] = 'X';
       },
       "ERROR: waveform with 12 bits per samples not supported yet\n"},
      {"no samples", 8, 0, 500,
       [](LASheader* h, std::vector<U8>& b, LASwavepacket*) {
         h->vlr_wave_packet_descr[1]->number_of_samples = 0;
         b[60] = 'X';
       },
       "ERROR: waveform has no samples\n"},
      {"index without descriptor", 8, 0, 500, [](LASheader*, std::vector<U8>&, LASwavepacket* p) { p->index = 9; },
       "ERROR: wavepacket is indexing non-existant descriptor 9\n"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    ScratchDirectory dir("waveform_");
    const std::string las_name = dir.file("tile.las");
    const std::string companion = dir.file(c.compression ? "tile.wdz" : "tile.wdp");
    LASheader header;
    make_header(&header, {{1, c.bits, c.compression, c.samples}});
    std::vector<LASwavepacket> packets = write_las_with_waveforms(las_name, &header, {1, 1});
    // The damage and the reads below index packets directly, so a failed write must end the test
    // here.
    ASSERT_EQ(packets.size(), 2u);
    std::vector<U8> bytes = file_bytes(companion);
    c.damage(&header, bytes, &packets[1]);
    write_bytes(companion, bytes);

    LASwaveform13reader reader;
    ASSERT_TRUE(reader.open(las_name.c_str(), 0, header.vlr_wave_packet_descr.get()));
    LASpoint point;
    ASSERT_TRUE(point.init(&header, 4, 57, &header));
    point.wavepacket = packets[1];
    testing::internal::CaptureStderr();
    EXPECT_FALSE(reader.read_waveform(&point));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    // A failed read must not leave samples of an earlier or partly read packet on offer.
    EXPECT_FALSE(reader.has_samples());
    // the reader stays usable for the intact packet before it
    point.wavepacket = packets[0];
    // Both packets share descriptor 1, so where the damage changed the descriptor itself the first
    // packet cannot be read either and is skipped.
    if (header.vlr_wave_packet_descr[1]->number_of_samples == c.samples &&
        header.vlr_wave_packet_descr[1]->bits_per_sample == c.bits)
    {
      ASSERT_TRUE(reader.read_waveform(&point));
      ASSERT_TRUE(reader.get_samples());
      const std::vector<U8> expected = samples_of(0, c.samples, c.bits);
      for (U32 i = 0; i < c.samples; i++)
      {
        ASSERT_TRUE(reader.has_samples());
        ASSERT_EQ(reader.sample_value, sample_at(expected, i, c.bits)) << i;
      }
    }
  }
}

TEST(Waveform, CompressedSingleSampleIsTheSampleAndAFinishedCoder)
{
  ScratchDirectory dir("waveform_");
  const std::string las_name = dir.file("one.las");
  const std::string companion = dir.file("one.wdz");
  LASheader header;
  make_header(&header, {{1, 8, 1, 1}});
  LASwaveform13writer writer;
  ASSERT_TRUE(writer.open(las_name.c_str(), header.vlr_wave_packet_descr.get()));
  LASpoint point;
  ASSERT_TRUE(point.init(&header, 4, 57, &header));
  // Just the index is set; write_waveform fills in offset and size, which are checked below.
  point.wavepacket.index = 1;
  const U8 sample = 0x5A;
  ASSERT_TRUE(writer.write_waveform(&point, &sample));
  writer.close();

  // what a coder writes when it is finished without having coded anything
  ByteStreamOutArrayLE finished;
  ArithmeticEncoder encoder;
  ASSERT_TRUE(encoder.init(&finished));
  encoder.done();
  // The first sample is stored as it is and coding starts with the second. With a single sample
  // the coder has nothing to code and adds just its closing bytes.
  std::vector<U8> expected = {sample};
  expected.insert(expected.end(), finished.getBuffer(), finished.getBuffer() + finished.getLength());

  const std::vector<U8> bytes = file_bytes(companion);
  // 60 bytes of record header, 24 of text, 2 for the count and 6 for one descriptor make 92.
  EXPECT_EQ(static_cast<U64>(point.wavepacket.offset), 92u);
  EXPECT_EQ(static_cast<size_t>(point.wavepacket.size), expected.size());
  EXPECT_EQ(std::vector<U8>(bytes.begin() + 92, bytes.end()), expected);
}

TEST(Waveform, OpenersCreateNothingWithoutWavePackets)
{
  struct Case
  {
    const char* what;
    U8 type;
    bool descriptors;
    bool name;
  };
  // Each case takes away one of the three things needed: a point type with wave packets, a
  // descriptor, or a file name. One missing is enough for both openers to return null.
  const Case cases[] = {
      {"type 1", 1, true, true},
      {"no descriptors", 4, false, true},
      {"no file name", 4, true, false},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    ScratchDirectory dir("waveform_");
    const std::string las_name = dir.file("tile.las");
    const std::string companion = dir.file("tile.wdp");
    LASheader header;
    // Both branches name the vector type because a bare braced list cannot stand in a conditional
    // expression.
    make_header(&header, c.descriptors ? std::vector<Shape>{{1, 8, 0, 10}} : std::vector<Shape>{}, c.type);
    LASwriteOpener write_opener;
    LASreadOpener read_opener;
    if (c.name)
    {
      write_opener.set_file_name(las_name.c_str());
      read_opener.add_file_name(las_name.c_str());
    }
    testing::internal::CaptureStderr();
    // The unique_ptr frees the writer should one be returned against expectation.
    EXPECT_EQ(std::unique_ptr<LASwaveform13writer>(write_opener.open_waveform13(&header)), nullptr);
    EXPECT_EQ(std::unique_ptr<LASwaveform13reader>(read_opener.open_waveform13(&header)), nullptr);
    // Having no waveforms is a normal case, so nothing is printed, and the check below makes sure
    // that no empty companion file is left behind.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(file_exists(companion));
  }
}

TEST(Waveform, MissingNamesAndFilesAreReported)
{
  LASheader header;
  make_header(&header, {{1, 8, 0, 10}});
  LASwaveform13reader reader;
  LASwaveform13writer writer;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(reader.open(nullptr, 0, header.vlr_wave_packet_descr.get()));
  EXPECT_FALSE(reader.open("a.las", 0, nullptr));
  EXPECT_FALSE(reader.open("/nonexistent/dir/a.las", 0, header.vlr_wave_packet_descr.get()));
  EXPECT_FALSE(writer.open(nullptr, header.vlr_wave_packet_descr.get()));
  EXPECT_FALSE(writer.open("a.las", nullptr));
  EXPECT_FALSE(writer.open("/nonexistent/dir/a.las", header.vlr_wave_packet_descr.get()));
  // One capture covers the six calls, so the lines must come in the order of the calls, one for
  // each. The reader names the LAS file it was given, while the writer names the companion file it
  // tried to create.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ERROR: file name pointer is zero\n"
            "ERROR: wave packet descriptor pointer is zero\n"
            "ERROR: cannot open waveform file '/nonexistent/dir/a.las'\n"
            "ERROR: file name pointer is zero\n"
            "ERROR: wave packet descriptor pointer is zero\n"
            "ERROR: cannot open waveform file '/nonexistent/dir/a.wdp'\n");
}
