// Criteria that keep or drop points by their return numbering, their number of returns, their
// classification (the 5-bit legacy class and the 8-bit extended class), their flags and their
// scanner channel.
#include <cmath>
#include <cstdio>

#include "filter/LAScriterion.hpp"
#include "pointlib/LASpoint.hpp"
#include "pointlib/error_line.hpp"

namespace {

I32 integer(const char* text) { return criterion_argument_integer(text); }

// --- return numbering: r is the return number, n the number of returns (legacy fields) ---

class LAScriterionKeepFirstReturn : public LAScriterion
{
public:
  const char* name() const override { return "keep_first"; }
  std::string get_command() const override { return LAScriterionCommand(name()); }
  U32 get_decompress_selective() const override { return 0; }
  bool filter(const LASpoint* point) override { return point->return_number >= 2; }
};

class LAScriterionKeepFirstOfManyReturn : public LAScriterion
{
public:
  const char* name() const override { return "keep_first_of_many"; }
  std::string get_command() const override { return LAScriterionCommand(name()); }
  U32 get_decompress_selective() const override { return 0; }
  bool filter(const LASpoint* point) override { return point->return_number >= 2 || point->number_of_returns == 1; }
};

class LAScriterionKeepLastReturn : public LAScriterion
{
public:
  const char* name() const override { return "keep_last"; }
  std::string get_command() const override { return LAScriterionCommand(name()); }
  U32 get_decompress_selective() const override { return 0; }
  bool filter(const LASpoint* point) override { return point->return_number < point->number_of_returns; }
};

class LAScriterionKeepLastOfManyReturn : public LAScriterion
{
public:
  const char* name() const override { return "keep_last_of_many"; }
  std::string get_command() const override { return LAScriterionCommand(name()); }
  U32 get_decompress_selective() const override { return 0; }
  bool filter(const LASpoint* point) override
  {
    return point->return_number == 1 || point->return_number < point->number_of_returns;
  }
};

class LAScriterionKeepMiddleReturn : public LAScriterion
{
public:
  const char* name() const override { return "keep_middle"; }
  std::string get_command() const override { return LAScriterionCommand(name()); }
  U32 get_decompress_selective() const override { return 0; }
  bool filter(const LASpoint* point) override
  {
    return point->return_number == 1 || point->return_number >= point->number_of_returns;
  }
};

class LAScriterionKeepSecondLast : public LAScriterion
{
public:
  const char* name() const override { return "keep_second_last"; }
  std::string get_command() const override { return LAScriterionCommand(name()); }
  U32 get_decompress_selective() const override { return 0; }
  bool filter(const LASpoint* point) override
  {
    const I32 n = point->number_of_returns;
    return n < 2 || point->return_number != n - 1;
  }
};

class LAScriterionDropFirstReturn : public LAScriterion
{
public:
  const char* name() const override { return "drop_first"; }
  std::string get_command() const override { return LAScriterionCommand(name()); }
  U32 get_decompress_selective() const override { return 0; }
  bool filter(const LASpoint* point) override { return point->return_number == 1; }
};

class LAScriterionDropFirstOfManyReturn : public LAScriterion
{
public:
  const char* name() const override { return "drop_first_of_many"; }
  std::string get_command() const override { return LAScriterionCommand(name()); }
  U32 get_decompress_selective() const override { return 0; }
  bool filter(const LASpoint* point) override { return point->return_number == 1 && point->number_of_returns >= 2; }
};

class LAScriterionDropLastReturn : public LAScriterion
{
public:
  const char* name() const override { return "drop_last"; }
  std::string get_command() const override { return LAScriterionCommand(name()); }
  U32 get_decompress_selective() const override { return 0; }
  bool filter(const LASpoint* point) override { return point->return_number >= point->number_of_returns; }
};

class LAScriterionDropLastOfManyReturn : public LAScriterion
{
public:
  const char* name() const override { return "drop_last_of_many"; }
  std::string get_command() const override { return LAScriterionCommand(name()); }
  U32 get_decompress_selective() const override { return 0; }
  bool filter(const LASpoint* point) override
  {
    return point->number_of_returns >= 2 && point->return_number >= point->number_of_returns;
  }
};

class LAScriterionDropMiddleReturn : public LAScriterion
{
public:
  const char* name() const override { return "drop_middle"; }
  std::string get_command() const override { return LAScriterionCommand(name()); }
  U32 get_decompress_selective() const override { return 0; }
  bool filter(const LASpoint* point) override
  {
    return point->return_number >= 2 && point->return_number < point->number_of_returns;
  }
};

class LAScriterionDropSecondLast : public LAScriterion
{
public:
  const char* name() const override { return "drop_second_last"; }
  std::string get_command() const override { return LAScriterionCommand(name()); }
  U32 get_decompress_selective() const override { return 0; }
  bool filter(const LASpoint* point) override
  {
    const I32 n = point->number_of_returns;
    return n >= 2 && point->return_number == n - 1;
  }
};

// --- number of returns ---

// The option names of the numbers 1 to 5; other numbers are written with the generic option.
const char* number_of_returns_name(bool keep, I32 number)
{
  static const char* const keep_names[] = {"keep_single", "keep_double", "keep_triple", "keep_quadruple",
                                           "keep_quintuple"};
  static const char* const drop_names[] = {"drop_single", "drop_double", "drop_triple", "drop_quadruple",
                                           "drop_quintuple"};
  if (number >= 1 && number <= 5) return keep ? keep_names[number - 1] : drop_names[number - 1];
  return keep ? "keep_number_of_returns" : "drop_number_of_returns";
}

class LAScriterionKeepSpecificNumberOfReturns : public LAScriterion
{
public:
  explicit LAScriterionKeepSpecificNumberOfReturns(I32 number) : number(number) {}
  const char* name() const override { return number_of_returns_name(true, number); }
  std::string get_command() const override
  {
    LAScriterionCommand command(name());
    if (number < 1 || number > 5) command.integer(number);
    return command;
  }
  U32 get_decompress_selective() const override { return 0; }
  bool filter(const LASpoint* point) override { return point->number_of_returns != number; }

private:
  I32 number;
};

class LAScriterionDropSpecificNumberOfReturns : public LAScriterion
{
public:
  explicit LAScriterionDropSpecificNumberOfReturns(I32 number) : number(number) {}
  const char* name() const override { return number_of_returns_name(false, number); }
  std::string get_command() const override
  {
    LAScriterionCommand command(name());
    if (number < 1 || number > 5) command.integer(number);
    return command;
  }
  U32 get_decompress_selective() const override { return 0; }
  bool filter(const LASpoint* point) override { return point->number_of_returns == number; }

private:
  I32 number;
};

// --- masks gathered over all options of one parse call ---

// Stores the return numbers to drop; written back as the mask of the returns kept.
class LAScriterionKeepReturns : public LAScriterion
{
public:
  explicit LAScriterionKeepReturns(U32 drop_mask) : drop_mask(drop_mask) {}
  const char* name() const override { return "keep_return_mask"; }
  std::string get_command() const override { return LAScriterionCommand(name()).integer(~drop_mask); }
  U32 get_decompress_selective() const override { return 0; }
  bool filter(const LASpoint* point) override { return (drop_mask >> point->return_number) & 1u; }

private:
  U32 drop_mask;
};

class LAScriterionDropClassifications : public LAScriterion
{
public:
  explicit LAScriterionDropClassifications(U32 drop_mask) : drop_mask(drop_mask) {}
  const char* name() const override { return "drop_classification_mask"; }
  // the shorter list: the classes kept when more than 15 are dropped, else the classes dropped;
  // a mask that leaves that list empty is written as the mask itself
  std::string get_command() const override
  {
    U32 dropped = 0;
    for (U32 c = 0; c < 32; c++) dropped += (drop_mask >> c) & 1u;
    const bool write_kept = dropped > 15;
    if ((write_kept && dropped == 32) || (!write_kept && dropped == 0))
      return LAScriterionCommand(name()).integer(drop_mask);
    LAScriterionCommand command(write_kept ? "keep_class" : "drop_class");
    for (U32 c = 0; c < 32; c++)
      if ((((drop_mask >> c) & 1u) != 0) != write_kept) command.integer(c);
    return command;
  }
  U32 get_decompress_selective() const override { return DECOMPRESS_SELECTIVE_CLASSIFICATION; }
  bool filter(const LASpoint* point) override { return (drop_mask >> point->classification) & 1u; }

private:
  U32 drop_mask;
};

class LAScriterionDropExtendedClassifications : public LAScriterion
{
public:
  explicit LAScriterionDropExtendedClassifications(const U32 masks[8])
  {
    for (int i = 0; i < 8; i++) drop_masks[i] = masks[i];
  }
  const char* name() const override { return "drop_extended_classification_mask"; }
  std::string get_command() const override
  {
    LAScriterionCommand command(name());
    for (int i = 7; i >= 0; i--) command.integer(drop_masks[i]);
    return command;
  }
  U32 get_decompress_selective() const override { return DECOMPRESS_SELECTIVE_CLASSIFICATION; }
  bool filter(const LASpoint* point) override
  {
    const U32 c = point->extended_classification;
    return (drop_masks[c >> 5] >> (c & 31)) & 1u;
  }

private:
  U32 drop_masks[8];
};

// --- flags ---

class LAScriterionKeepSynthetic : public LAScriterion
{
public:
  const char* name() const override { return "keep_synthetic"; }
  std::string get_command() const override { return LAScriterionCommand(name()); }
  U32 get_decompress_selective() const override { return DECOMPRESS_SELECTIVE_FLAGS; }
  bool filter(const LASpoint* point) override { return point->synthetic_flag == 0; }
};

class LAScriterionKeepKeypoint : public LAScriterion
{
public:
  const char* name() const override { return "keep_keypoint"; }
  std::string get_command() const override { return LAScriterionCommand(name()); }
  U32 get_decompress_selective() const override { return DECOMPRESS_SELECTIVE_FLAGS; }
  bool filter(const LASpoint* point) override { return point->keypoint_flag == 0; }
};

class LAScriterionKeepWithheld : public LAScriterion
{
public:
  const char* name() const override { return "keep_withheld"; }
  std::string get_command() const override { return LAScriterionCommand(name()); }
  U32 get_decompress_selective() const override { return DECOMPRESS_SELECTIVE_FLAGS; }
  bool filter(const LASpoint* point) override { return point->withheld_flag == 0; }
};

// the overlap flag is bit 3 of the extended classification flags
class LAScriterionKeepOverlap : public LAScriterion
{
public:
  const char* name() const override { return "keep_overlap"; }
  std::string get_command() const override { return LAScriterionCommand(name()); }
  U32 get_decompress_selective() const override { return DECOMPRESS_SELECTIVE_FLAGS; }
  bool filter(const LASpoint* point) override { return ((point->extended_classification_flags >> 3) & 1) == 0; }
};

class LAScriterionDropSynthetic : public LAScriterion
{
public:
  const char* name() const override { return "drop_synthetic"; }
  std::string get_command() const override { return LAScriterionCommand(name()); }
  U32 get_decompress_selective() const override { return DECOMPRESS_SELECTIVE_FLAGS; }
  bool filter(const LASpoint* point) override { return point->synthetic_flag == 1; }
};

class LAScriterionDropKeypoint : public LAScriterion
{
public:
  const char* name() const override { return "drop_keypoint"; }
  std::string get_command() const override { return LAScriterionCommand(name()); }
  U32 get_decompress_selective() const override { return DECOMPRESS_SELECTIVE_FLAGS; }
  bool filter(const LASpoint* point) override { return point->keypoint_flag == 1; }
};

class LAScriterionDropWithheld : public LAScriterion
{
public:
  const char* name() const override { return "drop_withheld"; }
  std::string get_command() const override { return LAScriterionCommand(name()); }
  U32 get_decompress_selective() const override { return DECOMPRESS_SELECTIVE_FLAGS; }
  bool filter(const LASpoint* point) override { return point->withheld_flag == 1; }
};

class LAScriterionDropOverlap : public LAScriterion
{
public:
  const char* name() const override { return "drop_overlap"; }
  std::string get_command() const override { return LAScriterionCommand(name()); }
  U32 get_decompress_selective() const override { return DECOMPRESS_SELECTIVE_FLAGS; }
  bool filter(const LASpoint* point) override { return ((point->extended_classification_flags >> 3) & 1) == 1; }
};

class LAScriterionDropScanDirection : public LAScriterion
{
public:
  explicit LAScriterionDropScanDirection(I32 scan_direction) : scan_direction(scan_direction) {}
  const char* name() const override { return "drop_scan_direction"; }
  std::string get_command() const override { return LAScriterionCommand(name()).integer(scan_direction); }
  U32 get_decompress_selective() const override { return DECOMPRESS_SELECTIVE_FLAGS; }
  bool filter(const LASpoint* point) override { return point->scan_direction_flag == scan_direction; }

private:
  I32 scan_direction;
};

class LAScriterionKeepEdgeOfFlightLine : public LAScriterion
{
public:
  const char* name() const override { return "keep_edge_of_flight_line"; }
  std::string get_command() const override { return LAScriterionCommand(name()); }
  U32 get_decompress_selective() const override { return DECOMPRESS_SELECTIVE_FLAGS; }
  bool filter(const LASpoint* point) override { return point->edge_of_flight_line == 0; }
};

// --- scanner channel ---

// the channel is typed as a real and truncated toward zero; values beyond I32 saturate, "nan" reads 0
I32 channel_argument(const char* text)
{
  const F64 value = std::trunc(criterion_argument_real(text));
  if (!(value == value)) return 0;
  if (value <= -2147483648.0) return INT32_MIN;
  if (value >= 2147483647.0) return INT32_MAX;
  return static_cast<I32>(value);
}

class LAScriterionKeepScannerChannel : public LAScriterion
{
public:
  explicit LAScriterionKeepScannerChannel(I32 channel) : channel(channel) {}
  const char* name() const override { return "keep_scanner_channel"; }
  std::string get_command() const override { return LAScriterionCommand(name()).integer(channel); }
  U32 get_decompress_selective() const override { return 0; }
  bool filter(const LASpoint* point) override { return point->extended_scanner_channel != channel; }

private:
  I32 channel;
};

class LAScriterionDropScannerChannel : public LAScriterion
{
public:
  explicit LAScriterionDropScannerChannel(I32 channel) : channel(channel) {}
  const char* name() const override { return "drop_scanner_channel"; }
  std::string get_command() const override { return LAScriterionCommand(name()).integer(channel); }
  U32 get_decompress_selective() const override { return 0; }
  bool filter(const LASpoint* point) override { return point->extended_scanner_channel == channel; }

private:
  I32 channel;
};

// --- option handlers that fill the masks ---

bool add_keep_class(LAScriterionParse& p, char* const* a)
{
  const I32 c = integer(a[0]);
  if (c > 31)
  {
    print_error("ERROR: cannot keep classification %d because it is larger than 31\n", c);
    return false;
  }
  if (c < 0)
  {
    print_error("ERROR: cannot keep classification %d because it is smaller than 0\n", c);
    return false;
  }
  p.keep_classification_mask |= 1u << c;
  return true;
}

bool add_drop_class(LAScriterionParse& p, char* const* a)
{
  const I32 c = integer(a[0]);
  if (c > 31)
  {
    print_error("ERROR: cannot drop classification %d because it is larger than 31\n", c);
    return false;
  }
  if (c < 0)
  {
    print_error("ERROR: cannot drop classification %d because it is smaller than 0\n", c);
    return false;
  }
  p.drop_classification_mask |= 1u << c;
  return true;
}

bool add_keep_extended_class(LAScriterionParse& p, char* const* a)
{
  const I32 c = integer(a[0]);
  if (c > 255)
  {
    print_error("ERROR: cannot keep extended classification %d because it is larger than 255\n", c);
    return false;
  }
  if (c < 0)
  {
    print_error("ERROR: cannot keep extended classification %d because it is smaller than 0\n", c);
    return false;
  }
  p.keep_extended_classification_mask[c >> 5] |= 1u << (c & 31);
  return true;
}

bool add_drop_extended_class(LAScriterionParse& p, char* const* a)
{
  const I32 c = integer(a[0]);
  if (c > 255)
  {
    print_error("ERROR: cannot drop extended classification %d because it is larger than 255\n", c);
    return false;
  }
  if (c < 0)
  {
    print_error("ERROR: cannot drop extended classification %d because it is smaller than 0\n", c);
    return false;
  }
  p.drop_extended_classification_mask[c >> 5] |= 1u << (c & 31);
  return true;
}

template <class Criterion>
bool add_plain(LAScriterionParse& p, char* const*)
{
  return p.add(new Criterion());
}

template <I32 number>
bool add_keep_number(LAScriterionParse& p, char* const*)
{
  return p.add(new LAScriterionKeepSpecificNumberOfReturns(number));
}

template <I32 number>
bool add_drop_number(LAScriterionParse& p, char* const*)
{
  return p.add(new LAScriterionDropSpecificNumberOfReturns(number));
}

const char* const KEEP_CLASS_MISSING = "ERROR: '%s' needs 1 at least argument: classification\n";
const char* const DROP_CLASS_MISSING = "ERROR: '%s' needs at least 1 argument: classification\n";

}  // namespace

LAScriterion* make_keep_returns(U32 drop_mask) { return new LAScriterionKeepReturns(drop_mask); }
LAScriterion* make_drop_classifications(U32 drop_mask) { return new LAScriterionDropClassifications(drop_mask); }
LAScriterion* make_drop_extended_classifications(const U32 drop_masks[8])
{
  return new LAScriterionDropExtendedClassifications(drop_masks);
}

const std::vector<LAScriterionOption>& criteria_returns_options()
{
  static const std::vector<LAScriterionOption> options = {
      {"-keep_first", 0, false, nullptr, add_plain<LAScriterionKeepFirstReturn>},
      {"-first_only", 0, false, nullptr, add_plain<LAScriterionKeepFirstReturn>},
      {"-keep_first_of_many", 0, false, nullptr, add_plain<LAScriterionKeepFirstOfManyReturn>},
      {"-keep_last", 0, false, nullptr, add_plain<LAScriterionKeepLastReturn>},
      {"-last_only", 0, false, nullptr, add_plain<LAScriterionKeepLastReturn>},
      {"-keep_last_of_many", 0, false, nullptr, add_plain<LAScriterionKeepLastOfManyReturn>},
      {"-keep_middle", 0, false, nullptr, add_plain<LAScriterionKeepMiddleReturn>},
      {"-keep_second_last", 0, false, nullptr, add_plain<LAScriterionKeepSecondLast>},
      {"-drop_first", 0, false, nullptr, add_plain<LAScriterionDropFirstReturn>},
      {"-drop_first_of_many", 0, false, nullptr, add_plain<LAScriterionDropFirstOfManyReturn>},
      {"-drop_last", 0, false, nullptr, add_plain<LAScriterionDropLastReturn>},
      {"-drop_last_of_many", 0, false, nullptr, add_plain<LAScriterionDropLastOfManyReturn>},
      {"-drop_middle", 0, false, nullptr, add_plain<LAScriterionDropMiddleReturn>},
      {"-drop_second_last", 0, false, nullptr, add_plain<LAScriterionDropSecondLast>},
      {"-keep_single", 0, false, nullptr, add_keep_number<1>},
      {"-keep_double", 0, false, nullptr, add_keep_number<2>},
      {"-keep_triple", 0, false, nullptr, add_keep_number<3>},
      {"-keep_quadruple", 0, false, nullptr, add_keep_number<4>},
      {"-keep_quintuple", 0, false, nullptr, add_keep_number<5>},
      {"-keep_number_of_returns", 1, false, "ERROR: '%s' needs 1 argument: number of returns\n",
       [](LAScriterionParse& p, char* const* a) {
         return p.add(new LAScriterionKeepSpecificNumberOfReturns(integer(a[0])));
       }},
      {"-drop_single", 0, false, nullptr, add_drop_number<1>},
      {"-drop_double", 0, false, nullptr, add_drop_number<2>},
      {"-drop_triple", 0, false, nullptr, add_drop_number<3>},
      {"-drop_quadruple", 0, false, nullptr, add_drop_number<4>},
      {"-drop_quintuple", 0, false, nullptr, add_drop_number<5>},
      {"-drop_number_of_returns", 1, false, "ERROR: '%s' needs 1 argument: number of returns\n",
       [](LAScriterionParse& p, char* const* a) {
         return p.add(new LAScriterionDropSpecificNumberOfReturns(integer(a[0])));
       }},
      {"-keep_return", 1, true, "ERROR: '%s' needs at least 1 argument: return_number\n",
       [](LAScriterionParse& p, char* const* a) {
         p.keep_return_mask |= 1u << (integer(a[0]) & 31);
         return true;
       }},
      {"-drop_return", 1, true, "ERROR: '%s' needs at least 1 argument: return_number\n",
       [](LAScriterionParse& p, char* const* a) {
         p.drop_return_mask |= 1u << (integer(a[0]) & 31);
         return true;
       }},
      {"-keep_return_mask", 1, false, "ERROR: '%s' needs 1 argument: return_mask\n",
       [](LAScriterionParse& p, char* const* a) {
         p.keep_return_mask = static_cast<U32>(integer(a[0]));
         return true;
       }},
      {"-keep_class", 1, true, KEEP_CLASS_MISSING, add_keep_class},
      {"-keep_classification", 1, true, KEEP_CLASS_MISSING, add_keep_class},
      {"-drop_class", 1, true, DROP_CLASS_MISSING, add_drop_class},
      {"-drop_classification", 1, true, DROP_CLASS_MISSING, add_drop_class},
      {"-drop_classification_mask", 1, false, "ERROR: '%s' needs 1 argument: mask\n",
       [](LAScriterionParse& p, char* const* a) {
         p.drop_classification_mask = static_cast<U32>(integer(a[0]));
         return true;
       }},
      {"-keep_extended_class", 1, true, KEEP_CLASS_MISSING, add_keep_extended_class},
      {"-keep_extended_classification", 1, true, KEEP_CLASS_MISSING, add_keep_extended_class},
      {"-drop_extended_class", 1, true, DROP_CLASS_MISSING, add_drop_extended_class},
      {"-drop_extended_classification", 1, true, DROP_CLASS_MISSING, add_drop_extended_class},
      {"-drop_extended_classification_mask", 8, false,
       "ERROR: '%s' needs 8 arguments: mask7 mask6 mask5 mask4 mask3 mask2 mask1 mask0\n",
       [](LAScriterionParse& p, char* const* a) {
         for (int i = 0; i < 8; i++) p.drop_extended_classification_mask[7 - i] = static_cast<U32>(integer(a[i]));
         return true;
       }},
      {"-keep_synthetic", 0, false, nullptr, add_plain<LAScriterionKeepSynthetic>},
      {"-keep_keypoint", 0, false, nullptr, add_plain<LAScriterionKeepKeypoint>},
      {"-keep_withheld", 0, false, nullptr, add_plain<LAScriterionKeepWithheld>},
      {"-keep_overlap", 0, false, nullptr, add_plain<LAScriterionKeepOverlap>},
      {"-drop_synthetic", 0, false, nullptr, add_plain<LAScriterionDropSynthetic>},
      {"-drop_keypoint", 0, false, nullptr, add_plain<LAScriterionDropKeypoint>},
      {"-drop_withheld", 0, false, nullptr, add_plain<LAScriterionDropWithheld>},
      {"-drop_overlap", 0, false, nullptr, add_plain<LAScriterionDropOverlap>},
      {"-drop_scan_direction", 1, false, "ERROR: '%s' needs 1 argument: scan_direction\n",
       [](LAScriterionParse& p, char* const* a) { return p.add(new LAScriterionDropScanDirection(integer(a[0]))); }},
      {"-keep_edge_of_flight_line", 0, false, nullptr, add_plain<LAScriterionKeepEdgeOfFlightLine>},
      {"-keep_scanner_channel", 1, false, "ERROR: '%s' needs 1 argument: number\n",
       [](LAScriterionParse& p, char* const* a) {
         return p.add(new LAScriterionKeepScannerChannel(channel_argument(a[0])));
       }},
      {"-drop_scanner_channel", 1, false, "ERROR: '%s' needs 1 argument: number\n",
       [](LAScriterionParse& p, char* const* a) {
         return p.add(new LAScriterionDropScannerChannel(channel_argument(a[0])));
       }},
  };
  return options;
}
