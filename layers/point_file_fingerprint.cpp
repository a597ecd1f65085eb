/*
 * Hashes LAS points to 64-bit values in two ways: from a few records sampled across a point file,
 * and from points added one by one to a digest. Both go through the same bytewise hash, so the
 * order of what is fed in matters as much as its content. Sampling that fails at any step returns
 * a result whose fingerprint is still 0.
 */
#include "layers/point_file_fingerprint.hpp"

#include <cstdio>
#include <cstring>
#include <vector>

#include "io/LASreaderLAS.hpp"
#include "io/input_read_twice.hpp"
#include "pointlib/LASpoint.hpp"

namespace {

const U64 FNV_OFFSET_BASIS = 14695981039346656037ull;
const U64 FNV_PRIME = 1099511628211ull;

void hash_bytes(U64* hash, const void* bytes, size_t size)
{
  const U8* at = static_cast<const U8*>(bytes);
  for (size_t i = 0; i < size; i++)
  {
    *hash ^= at[i];
    *hash *= FNV_PRIME;
  }
}

// whether the file begins with the LAS signature: other files are not opened as LAS files, so that
// no reader message speaks of them
bool has_las_signature(const char* name)
{
  FILE* file = std::fopen(name, "rb");
  if (file == nullptr) return false;
  char signature[4] = {0, 0, 0, 0};
  const bool las = std::fread(signature, 1, 4, file) == 4 && std::memcmp(signature, "LASF", 4) == 0;
  std::fclose(file);
  return las;
}

// the index of sample k of `samples` spread evenly over `count` points, from the first to the last
U64 sample_index(U64 k, U64 samples, U64 count)
{
  // A single sample takes point 0; this also keeps steps from being 0 in the divisions below.
  if (samples < 2) return 0;
  const U64 last = count - 1;
  const U64 steps = samples - 1;
  // Dividing before multiplying keeps last * k from overflowing for huge counts. With 100 points
  // and 16 samples, last is 99 and steps is 15: k = 1 gives 6 + 9 / 15 = 6, and k = 15 gives 90 +
  // 9 = 99, the last point.
  return last / steps * k + last % steps * k / steps;
}

}  // namespace

PointFileFingerprint fingerprint_point_file(const char* point_file_name, U32 sampled_records)
{
  PointFileFingerprint result;
  if (point_file_name == nullptr || sampled_records == 0 || sampled_records > stx_fingerprint::MAX_SAMPLED_RECORDS ||
      !has_las_signature(point_file_name))
    return result;
  LASreaderLAS reader;
  if (!reader.open(point_file_name, 65536)) return result;
  const U64 count = reader.header.get_point_count();
  U64 hash = FNV_OFFSET_BASIS;
  hash_bytes(&hash, &count, sizeof(count));
  std::vector<U8> record(reader.point.record_size);
  const U64 samples = count < sampled_records ? count : sampled_records;
  bool read = true;
  for (U64 k = 0; read && k < samples; k++)
  {
    const U64 index = sample_index(k, samples, count);
    // No seek when the reader already stands at the wanted point, so a file with no more points
    // than samples is read straight through.
    read =
        (static_cast<I64>(index) == reader.points_read || reader.seek(static_cast<I64>(index))) && reader.read_point();
    if (!read) break;
    reader.point.copy_to(record.data());
    hash_bytes(&hash, &index, sizeof(index));
    hash_bytes(&hash, record.data(), record.size());
  }
  if (reader.has_error()) read = false;
  reader.close();
  if (!read) return result;
  // 0 means no fingerprint, so a hash of 0 is stored as 1.
  result.fingerprint = hash ? hash : 1;
  // Keeps the number asked for, not the number read: a 5-point file sampled with 16 stores 16.
  result.sampled_records = sampled_records;
  return result;
}

PointRecordDigest::PointRecordDigest() : hash(FNV_OFFSET_BASIS) {}

void PointRecordDigest::add(const LASpoint& point)
{
  record.resize(point.record_size);
  point.copy_to(record.data());
  // The size goes in ahead of the bytes, so that where one record ends is part of the value.
  hash_bytes(&hash, &point.record_size, sizeof(point.record_size));
  hash_bytes(&hash, record.data(), record.size());
  count++;
}

bool fingerprint_point_file_again(const char* point_file_name, U32 sampled_records, const ReadAgainRules& rules,
                                  PointFileFingerprint* found)
{
  const auto read = [&] {
    *found = fingerprint_point_file(point_file_name, sampled_records);
    return true;
  };
  if (rules) return rules(read);
  return input_readable_twice(point_file_name) && read();
}
