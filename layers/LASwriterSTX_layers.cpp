/*
 * Builds the ordered list of layers that the writer will record. An adder first refuses a call
 * made after open, then constructs a layer on the writer's own header copy, gives it its settings
 * and passes it to add_layer, which owns it from then on. A layer whose settings are refused is
 * deleted before it gets that far, so `layers` holds only complete ones.
 * put_source_layers_in_front goes through the same adders, so it has to run while `opened` is
 * still false.
 */
#include "layers/LASwriterSTX.hpp"

#include <cstring>

#include "filter/LASfilter.hpp"
#include "io/LASreader.hpp"
#include "layers/strata.hpp"
#include "pointlib/error_line.hpp"
#include "pointlib/read_field.hpp"
#include "transform/LAStransform.hpp"

// The layers a tool declares before the writer opens, and those a layered source puts in front of them.

namespace {

// option texts of a source reader must fit 2048 bytes with their terminating zero
const size_t SOURCE_TEXT_LIMIT = 2047;

// Runs before a layer is constructed from the text, so a null pointer reaches neither std::strlen
// nor a layer. A text of exactly MAX_TEXT characters passes, since the terminating zero is not
// counted.
bool check_option_text(const char* text, const char* what)
{
  if (text == nullptr)
  {
    print_error("ERROR: %s text pointer is zero\n", what);
    return false;
  }
  if (std::strlen(text) > StratumOptions::MAX_TEXT)
  {
    print_error("ERROR: %s text of %u characters is longer than %u\n", what, static_cast<U32>(std::strlen(text)),
                StratumOptions::MAX_TEXT);
    return false;
  }
  return true;
}

}  // namespace

// The result is true when the call must be refused, the reverse of the adders' own results, so
// each adder turns it into a false of its own.
bool LASwriterSTX::refuse_after_open(const char* adder) const
{
  if (!opened) return false;
  print_error("ERROR: cannot call %s() after open()\n", adder);
  return true;
}

// Takes ownership of the layer whatever the result: on failure it is deleted here, so a caller
// must not touch the pointer after the call. `what` and `field` only shape the message, and the
// layer number in it counts from 0.
bool LASwriterSTX::add_layer(Stratum* layer, const char* what, const char* field)
{
  const size_t held = layers.size();
  try
  {
    // When growing the vector throws, no unique_ptr has taken the raw pointer yet, so the delete
    // in the handler is the only one.
    layers.emplace_back(layer);
  }
  catch (...)
  {
    print_error("ERROR: allocating %u Stratum* pointers\n", static_cast<U32>(held + 1));
    delete layer;
    if (field)
      print_error("ERROR: adding layer[%d] %s '%s'\n", static_cast<int>(held), what, field);
    else
      print_error("ERROR: adding layer[%d] %s\n", static_cast<int>(held), what);
    return false;
  }
  return true;
}

// `first` is the index of the count within values. With values {2, 7, 18} and first 0, classes 7
// and 18 are ignored; with a count of 5 in the same three values the loop still ends after 18. A
// false leaves the layer to the caller, who must delete it.
bool LASwriterSTX::add_ignored_classes(Stratum* layer, U32 num_values, const F64* values, U32 first)
{
  // values[first] is the number of ignored classes, the classes follow as far as the values reach
  if (num_values <= first || values == nullptr) return true;
  const U32 count = static_cast<U32>(values[first]);
  for (U32 i = 0; i < count && first + 1 + i < num_values; i++)
  {
    const F64 value = values[first + 1 + i];
    // The test is written as a negation so that NaN, for which both comparisons are false, is
    // refused too. A fraction is cut off afterwards: 255.9 passes and becomes 255.
    if (!(value >= 0.0 && value < 256.0))
    {
      print_error("ERROR: ignored class %g outside 0 to 255\n", value);
      return false;
    }
    layer->set_ignore_class(static_cast<U8>(value));
  }
  return true;
}

bool LASwriterSTX::change_header(U32 modification_mask, const char* description)
{
  if (refuse_after_open("change_header")) return false;
  return add_layer(new StratumHeader(&header, modification_mask, description), "change_header");
}

bool LASwriterSTX::add_vlr(const char* user_id, U16 record_id, U16 record_length_after_header, const U8* data,
                           bool add_always, U32 modification_mask, const char* description)
{
  if (refuse_after_open("add_vlr")) return false;
  return add_layer(new StratumAddVLR(&header, user_id, record_id, record_length_after_header, data, add_always,
                                     modification_mask, description),
                   "add_vlr");
}

namespace {

// numbers handed over as reals are truncated to integers; negative ones and NaN give 0
U32 to_count(F64 value)
{
  if (!(value >= 0.0)) return 0;
  // Converting a real beyond the range of U32 is undefined in C++, so large values end at the
  // greatest U32 before the cast: 1e12 gives 4294967295.
  if (value >= 4294967295.0) return 4294967295u;
  return static_cast<U32>(value);
}

}  // namespace

// The field name is matched exactly, upper and lower case included, and a null name ends in the
// unsupported branch. How values is laid out depends on the field, and "Z" and the extended
// attributes ignore it. Until add_layer is reached this method owns the raw layer, so each refusal
// on the way deletes it.
bool LASwriterSTX::replace_field(const char* field, U32 modification_mask, const char* description, U32 num_values,
                                 const F64* values)
{
  if (refuse_after_open("replace_field")) return false;
  const std::string name = field ? field : "";
  // From here on num_values alone tells whether there is anything to read, so the branches need no
  // null test of their own.
  if (values == nullptr) num_values = 0;
  Stratum* layer = nullptr;
  if (name == "classification")
  {
    StratumReplaceClassification* classify = new StratumReplaceClassification(&header, modification_mask, description);
    layer = classify;
    if (num_values)
    {
      // the count, the classes, allow_unchanged, the number of ignored classes, the ignored classes
      const U32 count = to_count(values[0]);
      std::vector<U32> classes;
      // With values {2, 2, 6, 1, 1, 7} the classes are 2 and 6, `after` is 3, values[3] allows
      // unchanged points, and the ignored classes start at index 4: one class, 7. A count that
      // promises more classes than there are values ends with the array, which is why `after`
      // comes from the classes collected and not from count.
      for (U32 i = 0; i < count && 1 + i < num_values; i++) classes.push_back(to_count(values[1 + i]));
      const U32 after = 1 + static_cast<U32>(classes.size());
      bool allow_unchanged = (after < num_values) && to_count(values[after]) != 0;
      // a single class needs the symbol that keeps a point's classification
      if (classes.size() == 1) allow_unchanged = true;
      if (!classify->set_classifications(static_cast<U32>(classes.size()), classes.data(), allow_unchanged) ||
          !add_ignored_classes(layer, num_values, values, after + 1))
      {
        delete layer;
        return false;
      }
    }
  }
  else if (name == "user_data")
  {
    StratumReplaceUserData* user_data = new StratumReplaceUserData(&header, modification_mask, description);
    layer = user_data;
    if (num_values)
    {
      const U32 min_value = to_count(values[0]);
      // A lower end given alone leaves the range open up to 255. The ignored classes, if there are
      // any, have their count at index 2.
      const U32 max_value = num_values > 1 ? to_count(values[1]) : 255;
      // The limits are tested as U32 before the casts, because 300 cast to U8 would become 44 and
      // pass as a valid end of the range.
      if (min_value > 255 || max_value > 255 ||
          !user_data->set_range(static_cast<U8>(min_value), static_cast<U8>(max_value)) ||
          (num_values >= 3 && !add_ignored_classes(layer, num_values, values, 2)))
      {
        if (min_value > 255 || max_value > 255)
          print_error("ERROR: user data range %u to %u outside 0 to 255\n", min_value, max_value);
        delete layer;
        return false;
      }
    }
  }
  else if (name == "Z")
  {
    layer = new StratumReplaceZ(&header, modification_mask, description);
  }
  else if (name == "withheld_flag" || name == "synthetic_flag" || name == "keypoint_flag" || name == "overlap_flag")
  {
    if (name == "withheld_flag")
      layer = new StratumReplaceWithheld(&header, modification_mask, description);
    else if (name == "synthetic_flag")
      layer = new StratumReplaceSynthetic(&header, modification_mask, description);
    else if (name == "keypoint_flag")
      layer = new StratumReplaceKeypoint(&header, modification_mask, description);
    else
      layer = new StratumReplaceOverlap(&header, modification_mask, description);
    // For the flags the count of ignored classes stands at index 0. A single value would be a
    // count with no class after it, so at least two are needed.
    if (num_values >= 2 && !add_ignored_classes(layer, num_values, values, 0))
    {
      delete layer;
      return false;
    }
  }
  else if (name == "extended LAS 1.4 attributes")
  {
    layer = new StratumReplaceExtendedAttributes(&header, modification_mask, description);
  }
  else
  {
    print_error("ERROR: changing field '%s' not supported.\n", name.c_str());
    return false;
  }
  return add_layer(layer, "replace", name.c_str());
}

// The name is settled before anything is allocated, so the refusal has no layer to delete.
bool LASwriterSTX::difference_field(const char* field, U32 modification_mask, const char* description)
{
  if (refuse_after_open("difference_field")) return false;
  const std::string name = field ? field : "";
  Stratum* layer = nullptr;
  if (name == "XY")
    layer = new StratumDiffXY(&header, modification_mask, description);
  else if (name == "Z")
    layer = new StratumDiffZ(&header, modification_mask, description);
  else if (name == "XYZ")
    layer = new StratumDiffXYZ(&header, modification_mask, description);
  else
  {
    print_error("ERROR: changing field '%s' not supported.\n", name.c_str());
    return false;
  }
  return add_layer(layer, "difference", name.c_str());
}

bool LASwriterSTX::add_attribute(const char* name, U32 modification_mask, const char* description, U32 num_values,
                                 const F64* values)
{
  if (refuse_after_open("add_attribute")) return false;
  const std::string kind = name ? name : "";
  if (values == nullptr) num_values = 0;
  // an extra-bytes attribute layer would be one that no reader loads: it is refused like any other
  if (kind != "RGB")
  {
    print_error("ERROR: adding attribute '%s' not supported.\n", kind.c_str());
    return false;
  }
  StratumAddRGB* layer = new StratumAddRGB(&header, modification_mask, description);
  // The first two values serve as switches: any value other than zero turns one on, and a missing
  // one counts as off.
  const bool lower_byte_zero = num_values > 0 && values[0] != 0.0;
  const bool upper_byte_zero = num_values > 1 && values[1] != 0.0;
  if (!layer->set_zero_bytes(lower_byte_zero, upper_byte_zero))
  {
    delete layer;
    return false;
  }
  return add_layer(layer, "add", kind.c_str());
}

// The text is checked before the layer is constructed, as the right side of the || runs only for a
// writer that is not open.
bool LASwriterSTX::transform_points(const char* transform_text, U32 modification_mask, const char* description)
{
  if (refuse_after_open("transform_points") || !check_option_text(transform_text, "transform")) return false;
  return add_layer(new StratumTransform(&header, transform_text, modification_mask, description), "transform_points");
}

bool LASwriterSTX::filter_points(const char* filter_text, U32 modification_mask, const char* description)
{
  if (refuse_after_open("filter_points") || !check_option_text(filter_text, "filter")) return false;
  return add_layer(new StratumFilter(&header, filter_text, modification_mask, description), "filter_points");
}

bool LASwriterSTX::delete_points(U32 modification_mask, const char* description, U32 num_values, const F64* values)
{
  if (refuse_after_open("delete_points")) return false;
  Stratum* layer = new StratumDelete(&header, modification_mask, description);
  if (values && num_values >= 2 && !add_ignored_classes(layer, num_values, values, 0))
  {
    delete layer;
    return false;
  }
  return add_layer(layer, "delete_points");
}

bool LASwriterSTX::append_points(U32 modification_mask, const char* description)
{
  if (refuse_after_open("append_points")) return false;
  return add_layer(new StratumAppend(&header, modification_mask, description), "append_points_raw");
}

U32 LASwriterSTX::get_last_modification_mask() const { return layers.empty() ? 0 : layers.back()->modification_mask; }

// Adders can only append, so the declared layers are moved aside, the source's layers are added to
// the empty list, and the declared ones are moved back behind them. Declared layers A and B on a
// source with both a filter and a transform give filter, transform, A, B.
bool LASwriterSTX::put_source_layers_in_front(const LASreader* source)
{
  const LASfilter* filter = source->get_filter();
  const LAStransform* transform = source->get_transform();
  const bool with_filter = filter && filter->get_criteria_count();
  const bool with_transform = transform && transform->get_operation_count();
  // A filter without criteria or a transform without operations counts as none, so no empty layer
  // is put in front.
  if (!with_filter && !with_transform) return true;
  std::vector<std::unique_ptr<Stratum>> set_aside;
  set_aside.swap(layers);
  bool ok = true;
  if (with_filter)
  {
    const std::string text = filter->unparse();
    if (text.size() > SOURCE_TEXT_LIMIT)
    {
      print_error("ERROR: filter text of %u characters longer than %u\n", static_cast<U32>(text.size()),
                  static_cast<U32>(SOURCE_TEXT_LIMIT));
      ok = false;
    }
    else
    {
      // The text serves both as the layer's option text and as its description. filter_points
      // tests it against MAX_TEXT as well, so the smaller of the two limits decides.
      ok = filter_points(text.c_str(), 0, text.c_str());
    }
  }
  if (ok && with_transform)
  {
    const std::string text = transform->unparse();
    if (text.size() > SOURCE_TEXT_LIMIT)
    {
      print_error("ERROR: transform text of %u characters longer than %u\n", static_cast<U32>(text.size()),
                  static_cast<U32>(SOURCE_TEXT_LIMIT));
      ok = false;
    }
    else
    {
      ok = transform_points(text.c_str(), 0, text.c_str());
    }
  }
  if (!ok)
  {
    // The swap gives the declared layers back in their old order. A filter layer added before the
    // transform failed lands in set_aside and is freed on return.
    layers.swap(set_aside);
    return false;
  }
  for (std::unique_ptr<Stratum>& layer : set_aside) layers.push_back(std::move(layer));
  return true;
}

// the new version is staged beside the file the lock holds, and made there exclusively
