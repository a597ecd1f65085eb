#include "filter/LASbin.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <new>
#include <string>

#include "pointlib/error_line.hpp"
#include "pointlib/exact_decimal.hpp"
#include "pointlib/real_text.hpp"

namespace {

// A clamping limit truncated toward zero into an integer type, saturated at the type's range so
// that a limit beyond it cannot overflow the conversion.
template <class Integer>
Integer limit_as(F32 limit, F64 lowest, F64 highest)
{
  const F64 wide = static_cast<F64>(limit);
  if (wide <= lowest) return static_cast<Integer>(lowest);
  if (wide >= highest) return static_cast<Integer>(highest);
  return static_cast<Integer>(wide);
}

I32 limit_as_i32(F32 limit) { return limit_as<I32>(limit, -2147483648.0, 2147483647.0); }
// the largest I64 that a double holds exactly below 2^63
I64 limit_as_i64(F32 limit) { return limit_as<I64>(limit, -9223372036854775808.0, 9223372036854774784.0); }

// A value computed on a bin edge (a distance from scaled coordinates) and divided by the step lies
// within a few units of the last place of the edge's number: the products, the sum of squares, the
// square root and the division each round once.
const F64 EDGE_ROUNDING = 8.0 * DBL_EPSILON;

// The decimal text of a whole number of 128 bits.
std::string whole_text(I128 value)
{
  std::string digits;
  const bool negative = value < 0;
  do
  {
    const int digit = static_cast<int>(value % 10);
    digits.insert(digits.begin(), static_cast<char>('0' + (negative ? -digit : digit)));
    value /= 10;
  } while (value != 0);
  return negative ? "-" + digits : digits;
}

// The multiple n × step of a decimal step as the decimal it is, in its shortest text: "3.162278" for
// 3162278 × 1e-06, where the product in doubles can print as a neighbour ("3.16228" at 6 digits).
std::string decimal_multiple_text(I64 n, F64 step)
{
  DecimalNumber decimal;
  if (!decimal_of(step, &decimal)) return shortest_double_text(static_cast<F64>(n) * step);
  const std::string exact = whole_text(static_cast<I128>(n) * decimal.digits) + "e" + std::to_string(decimal.exponent);
  return shortest_double_text(std::strtod(exact.c_str(), nullptr));
}

}  // namespace

F64 shortest_decimal(F32 value)
{
  for (int digits = 1; digits <= 9; digits++)
  {
    char text[32];
    snprintf(text, sizeof(text), "%.*g", digits, static_cast<F64>(value));
    const F64 decimal = strtod(text, nullptr);
    if (static_cast<F32>(decimal) == value) return decimal;
  }
  return static_cast<F64>(value);
}

F64 position_on_decimal_step(F64 value, F64 decimal_step)
{
  const F64 p = value / decimal_step;
  const F64 edge = std::floor(p) + 1.0;
  return edge - p <= EDGE_ROUNDING * std::fabs(edge) ? edge : p;
}

LASbin::LASbin(F32 step, F32 range_min, F32 range_max)
    : step(step), range_min(range_min), range_max(range_max), clamp_min(range_min), clamp_max(range_max),
      inverse_step(1.0f / step)
{}

bool LASbin::usable_step(const char* name, F32 step)
{
  if (step > 0.0f && std::isfinite(step) && std::isfinite(1.0f / step)) return true;
  print_error("ERROR: histogram of '%s' cannot have bin size %g\n", name, static_cast<F64>(step));
  return false;
}

void LASbin::bin_by_decimal_step(F64 decimal_step, F64 range_min, F64 range_max)
{
  this->decimal_step = decimal_step;
  clamp_min = range_min;
  clamp_max = range_max;
}

bool LASbin::whole_bins() const { return decimal_step != 0.0 ? decimal_step == 1.0 : inverse_step == 1.0f; }

std::string LASbin::step_text() const
{
  if (decimal_step != 0.0) return shortest_double_text(decimal_step);
  char text[32];
  snprintf(text, sizeof(text), "%g", static_cast<F64>(1.0f / inverse_step));
  return text;
}

std::string LASbin::edge_text(I64 bin) const
{
  char text[64];
  if (decimal_step == 0.0)
  {
    snprintf(text, sizeof(text), "%g", static_cast<F64>(static_cast<F32>(bin) / inverse_step));
    return text;
  }
  return decimal_multiple_text(bin, decimal_step);
}

F64 LASbin::position(F64 value) const
{
  if (decimal_step == 0.0) return value * static_cast<F64>(inverse_step);
  return position_on_decimal_step(value, decimal_step);
}

bool LASbin::add(I32 value)
{
  const F32 single = static_cast<F32>(value);
  if (single > range_max)
    value = limit_as_i32(range_max);
  else if (single < range_min)
    value = limit_as_i32(range_min);
  const F32 p = static_cast<F32>(value) * inverse_step;
  Entry entry;
  if (!enter(value, p, false, entry)) return false;
  sum += value;
  element_count++;
  (entry.positive ? pos_bins : neg_bins)[entry.index]++;
  return true;
}

bool LASbin::add(I64 value)
{
  const F32 single = static_cast<F32>(value);
  if (single > range_max)
    value = limit_as_i64(range_max);
  else if (single < range_min)
    value = limit_as_i64(range_min);
  const F32 p = static_cast<F32>(value) * inverse_step;
  Entry entry;
  if (!enter(static_cast<F64>(value), p, false, entry)) return false;
  sum += static_cast<F64>(value);
  element_count++;
  (entry.positive ? pos_bins : neg_bins)[entry.index]++;
  return true;
}

bool LASbin::add(F64 value)
{
  if (value > clamp_max)
    value = clamp_max;
  else if (value < clamp_min)
    value = clamp_min;
  Entry entry;
  if (!enter(value, position(value), false, entry)) return false;
  sum += value;
  element_count++;
  (entry.positive ? pos_bins : neg_bins)[entry.index]++;
  return true;
}

bool LASbin::add(I32 value, I32 average_value)
{
  const F32 p = static_cast<F32>(value) * inverse_step;
  Entry entry;
  if (!enter(value, p, true, entry)) return false;
  sum += value;
  element_count++;
  (entry.positive ? pos_bins : neg_bins)[entry.index]++;
  (entry.positive ? pos_values : neg_values)[entry.index] += average_value;
  return true;
}

bool LASbin::add(F64 value, F64 average_value)
{
  Entry entry;
  if (!enter(value, position(value), true, entry)) return false;
  sum += value;
  element_count++;
  (entry.positive ? pos_bins : neg_bins)[entry.index]++;
  (entry.positive ? pos_values : neg_values)[entry.index] += average_value;
  return true;
}

// Numbers the bin of p = value / step as floor(p), finds its side and entry relative to the first
// value's bin and makes sure the arrays hold the entry. False, after the first refusal's error line,
// when the bin cannot be numbered or lies too far out; false after an allocation message when the
// arrays cannot grow. Nothing is counted in either case.
bool LASbin::enter(F64 value, F64 p, bool averaging, Entry& entry)
{
  if (!(p >= -2147483648.0 && p < 2147483648.0))
  {
    refuse("ERROR: cannot bin value %g with bin size %s\n", value, step_text().c_str());
    return false;
  }
  I32 bin = static_cast<I32>(p);
  if (bin > p) bin--;
  const I64 d = static_cast<I64>(bin) - (first ? bin : origin_bin);
  const I64 index = d >= 0 ? d : -d - 1;
  if (index >= MAX_ENTRIES)
  {
    refuse("ERROR: value %g lies %lld bins from the first bin %d, more than %lld\n", value, static_cast<long long>(d),
           origin_bin, static_cast<long long>(MAX_ENTRIES));
    return false;
  }
  entry.positive = d >= 0;
  entry.index = static_cast<size_t>(index);
  if (!grow(entry.positive, entry.index, averaging)) return false;
  if (first)
  {
    origin_bin = bin;
    first = false;
  }
  return true;
}

// Grows a side to `index` + 1024 entries when it is too small for `index`, and keeps its values
// array (once there is one, or for an averaging add) the same size as its bin array.
bool LASbin::grow(bool positive, size_t index, bool averaging)
{
  std::vector<U32>& bins = positive ? pos_bins : neg_bins;
  std::vector<F64>& values = positive ? pos_values : neg_values;
  const size_t size = index < bins.size() ? bins.size() : index + 1024;
  if (size > bins.size())
  {
    const bool fresh = bins.empty();
    try
    {
      bins.resize(size, 0);
    }
    catch (const std::bad_alloc&)
    {
      if (positive)
        print_error(fresh ? "ERROR: allocating %u pos bins\n" : "ERROR: reallocating %u pos bins\n",
                    static_cast<U32>(size));
      else
        print_error(fresh ? "ERROR: allocating %u neg bins\n" : "ERROR: reallocating %u neg bins\n",
                    static_cast<U32>(size));
      return false;
    }
  }
  if ((averaging || !values.empty()) && values.size() < size)
  {
    const bool fresh = values.empty();
    try
    {
      values.resize(size, 0.0);
    }
    catch (const std::bad_alloc&)
    {
      if (positive)
        print_error(fresh ? "ERROR: allocating %u pos values\n" : "ERROR: reallocating %u pos values\n",
                    static_cast<U32>(size));
      else
        print_error(fresh ? "ERROR: allocating %u neg values\n" : "ERROR: reallocating %u neg values\n",
                    static_cast<U32>(size));
      return false;
    }
  }
  return true;
}

// A run of values that cannot be binned (a file full of them) reports once, not once per value.
void LASbin::refuse(const char* format, ...)
{
  if (refused) return;
  refused = true;
  va_list arguments;
  va_start(arguments, format);
  vprint_error(format, arguments);
  va_end(arguments);
}

void LASbin::report(FILE* file, const char* name, const char* name_avg) const
{
  if (name)
  {
    const std::string size = step_text();
    if (!pos_values.empty())
    {
      if (name_avg)
        fprintf(file, "%s histogram of %s averages with bin size %s\n", name, name_avg, size.c_str());
      else
        fprintf(file, "%s histogram of averages with bin size %s\n", name, size.c_str());
    }
    else
    {
      fprintf(file, "%s histogram with bin size %s\n", name, size.c_str());
    }
  }
  // the negative side from its far end down, then the positive side up: ascending bins
  for (size_t e = neg_bins.size(); e-- > 0;)
  {
    const U32 count = neg_bins[e];
    if (count == 0) continue;
    const I64 bin = static_cast<I64>(origin_bin) - static_cast<I64>(e) - 1;
    if (whole_bins())
    {
      if (!neg_values.empty())
        fprintf(file, "  bin %d has average %g (of %u)\n", static_cast<I32>(bin), neg_values[e] / count, count);
      else
        fprintf(file, "  bin %d has %u\n", static_cast<I32>(bin), count);
    }
    else
    {
      const std::string lo = edge_text(bin);
      const std::string hi = edge_text(bin + 1);
      if (!neg_values.empty())
        fprintf(file, "  bin [%s,%s) has average %g (of %u)\n", lo.c_str(), hi.c_str(), neg_values[e] / count, count);
      else
        fprintf(file, "  bin [%s,%s) has %u\n", lo.c_str(), hi.c_str(), count);
    }
  }
  for (size_t e = 0; e < pos_bins.size(); e++)
  {
    const U32 count = pos_bins[e];
    if (count == 0) continue;
    const I64 bin = static_cast<I64>(origin_bin) + static_cast<I64>(e);
    if (whole_bins())
    {
      if (!pos_values.empty())
        fprintf(file, "  bin %d has average %g (of %u)\n", static_cast<I32>(bin), pos_values[e] / count, count);
      else
        fprintf(file, "  bin %d has %u\n", static_cast<I32>(bin), count);
    }
    else
    {
      const std::string lo = edge_text(bin);
      const std::string hi = edge_text(bin + 1);
      if (!pos_values.empty())
        fprintf(file, "  bin [%s,%s) average has %g (of %u)\n", lo.c_str(), hi.c_str(), pos_values[e] / count, count);
      else
        fprintf(file, "  bin [%s,%s) has %u\n", lo.c_str(), hi.c_str(), count);
    }
  }
  if (element_count)
  {
    const F64 average = sum / static_cast<F64>(element_count);
    if (name)
      fprintf(file, "  average %s %g for %lld element(s)\n", name, average, static_cast<long long>(element_count));
    else
      fprintf(file, "  average %g for %lld element(s)\n", average, static_cast<long long>(element_count));
  }
}

void LASbin::reset()
{
  first = true;
  element_count = 0;
  sum = 0.0;
  refused = false;
  std::fill(pos_bins.begin(), pos_bins.end(), 0u);
  std::fill(neg_bins.begin(), neg_bins.end(), 0u);
  std::fill(pos_values.begin(), pos_values.end(), 0.0);
  std::fill(neg_values.begin(), neg_values.end(), 0.0);
}
