/*
 * Checks how a write opener turns command-line words or setter calls into an output format, an
 * output name and at last a writer, with the messages on standard error compared word for word.
 * The usual path is parse or the setters, then make_file_name where the name comes from an input,
 * then open with the header of a Sample, its points written, and close, whose result is the number
 * of bytes or 0 on failure. The tables run each case on a fresh opener, because options, name and
 * directory stay in the opener from one call to the next. Files that are read back lie in a
 * ScratchDirectory, and the writer is closed before their bytes are looked at.
 */
#include "tests/io/openers/write_opener_support.hpp"

// Traces one long command line. "out.pcz" loses its last two characters before the extension and
// becomes "o", then takes the appendix and reads "o_g.pcz". Both "-odix" and "-ocut" stand before
// "-o" in the words, so they have to be kept until a name arrives.
TEST(LASwriteOpener, ParseTakesItsOptionsAndLeavesTheOthers)
{
  LASwriteOpener opener;
  std::string messages;
  std::string remaining;
  ASSERT_TRUE(parse(opener,
                    {"-i",    "in.las",      "-odix",       "_g",      "-ocut", "2",       "-oforce",     "-no_native",
                     "-opcz", "-chunk_size", "5000",        "-oparse", "xyz",   "-osep",   "comma",       "-oscale_rgb",
                     "0.5",   "-opts",       "-io_obuffer", "1024",    "-o",    "out.pcz", "-keep_class", "2"},
                    &messages, &remaining));
  EXPECT_EQ(messages, "");
  // The words the opener does not know stay in their order, each followed by a blank, so that
  // another parser can take them. A word the opener uses must not show up here, nor may the value
  // that belongs to it.
  EXPECT_EQ(remaining, "-i in.las -keep_class 2 ");
  // the name loses the cut characters and gains the appendix
  EXPECT_EQ(file_name_of(opener), "o_g.pcz");
  EXPECT_EQ(std::string(opener.get_appendix()), "_g");
  EXPECT_EQ(opener.get_cut(), 2u);
  EXPECT_TRUE(opener.get_force());
  EXPECT_FALSE(opener.get_native());
  // The words hold both "-opcz" and "-opts". By itself "-opts" makes the format text, 6, but an
  // explicit format option outranks it, so 2 for pcz is expected.
  EXPECT_EQ(opener.get_format(), 2u);
  EXPECT_TRUE(opener.format_was_specified());
  EXPECT_EQ(opener.get_chunk_size(), 5000u);
  EXPECT_EQ(std::string(opener.get_parse_string()), "xyz");
  EXPECT_EQ(std::string(opener.get_separator()), "comma");
  // One half has an exact binary form, so the float can be compared for equality. A scale such as
  // 0.1 in its place would need care with the type of the literal.
  EXPECT_EQ(opener.get_scale_rgb(), 0.5f);
  EXPECT_EQ(opener.get_io_obuffer_size(), 1024);
  EXPECT_TRUE(opener.active());
  EXPECT_FALSE(opener.is_piped());

  // the last of "-stdout" and "-nil" wins
  LASwriteOpener piped;
  ASSERT_TRUE(parse(piped, {"-nil", "-stdout"}));
  EXPECT_TRUE(piped.is_piped());
}

// A value has to be a number from its first character to its last: "5000abc" and "2 " with a
// trailing blank fail as "many" does. "nan" is refused too, although the C library's number parser
// accepts it. An option word in the place of the value, as in "-ocut -o", is judged as the value
// and not passed over.
TEST(LASwriteOpener, ValueThatIsNoNumberFailsTheParse)
{
  struct Case
  {
    const char* option;
    const char* value;
  };
  const Case cases[] = {{"-ocut", "-o"},      {"-chunk_size", "many"},    {"-oscale_rgb", ""}, {"-io_obuffer", "x1024"},
                        {"-chunk_size", "-"}, {"-chunk_size", "5000abc"}, {"-ocut", "2 "},     {"-oscale_rgb", "nan"}};
  for (const Case& c : cases)
  {
    LASwriteOpener opener;
    std::string messages;
    EXPECT_FALSE(parse(opener, {"-olas", c.option, c.value, "-o", "out.las"}, &messages));
    EXPECT_EQ(messages, std::string("ERROR: '") + c.option + "' needs a number, not '" + c.value + "'\n");
    // The bad value stands before "-o out.las", and the parse stops there, so the opener still has
    // no file name. "(none)" is what the helper gives for a missing name.
    EXPECT_EQ(file_name_of(opener), "(none)");
  }
}

// A cut that takes the whole name of an input or of the given name, so that only an extension (a hidden
// file) would be left, is reported with that name; a negative cut is refused by the parse.
TEST(LASwriteOpener, CutThatTakesTheWholeNameIsReported)
{
  struct Case
  {
    const char* name;
    std::initializer_list<const char*> arguments;
    const char* input;  // null: the given name
    const char* cut_away;
  };
  // With "abc.las" a cut of 3 uses up the base and would leave ".las", while a cut of 2 leaves "a"
  // and is no error. The name comes back as it was given: "d/abc.las" keeps its folder although
  // "-odir" would replace it. For a given name the order of "-o" and "-ocut" must make no
  // difference.
  const Case cases[] = {
      {"derived, all cut", {"-ocut", "3"}, "abc.las", "abc.las"},
      {"derived, more than all cut", {"-ocut", "9", "-odir", "."}, "d/abc.las", "d/abc.las"},
      {"derived, one character left", {"-ocut", "2"}, "abc.las", nullptr},
      {"given, cut after the name", {"-o", "o.las", "-ocut", "1"}, nullptr, "o.las"},
      {"given, cut before the name", {"-ocut", "1", "-o", "o.las"}, nullptr, "o.las"},
      {"given, one character left", {"-o", "oo.las", "-ocut", "1"}, nullptr, nullptr},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    LASwriteOpener opener;
    ASSERT_TRUE(parse(opener, c.arguments));
    // A given name is cut while the options are parsed, but a derived one does not exist until
    // make_file_name is called, so the cases with an input need this extra step before the
    // question below.
    if (c.input) opener.make_file_name(c.input, -1);
    const char* cut_away = opener.get_name_cut_away();
    // Both sides turn null into "(none)" because building a std::string from a null pointer is
    // undefined. It also lets a mismatch between null and a name print as readable text.
    EXPECT_EQ(std::string(c.cut_away ? c.cut_away : "(none)"), std::string(cut_away ? cut_away : "(none)"));
  }
  LASwriteOpener negative;
  std::string messages;
  // "-3" does read as a number, so it passes the test for numbers and needs a refusal with words
  // of its own. The count is unsigned: if the value were stored, it would wrap to a huge cut,
  // hence the check that it is still 0.
  EXPECT_FALSE(parse(negative, {"-ocut", "-3", "-o", "out.las"}, &messages));
  EXPECT_EQ("ERROR: '-ocut' needs 0 or a positive number of characters, not '-3'\n", messages);
  EXPECT_EQ(0u, negative.get_cut());
}

// negative numbers, exponents and hexadecimal numbers read as numbers, for integers too, which are
// truncated toward zero
TEST(LASwriteOpener, NumbersReadAsNumbersForRealsAndIntegersAlike)
{
  LASwriteOpener opener;
  // An integer reader that stops at the first character that is no digit would make 5 of "5e3" and
  // not 5000. "2.9" becomes 2, since the fraction is dropped and not rounded. "-1" is accepted for
  // the buffer size, unlike for the cut, where a negative number is an error.
  ASSERT_TRUE(parse(opener, {"-ocut", "2.9", "-chunk_size", "5e3", "-oscale_rgb", "2.5e-1", "-io_obuffer", "-1"}));
  EXPECT_EQ(opener.get_cut(), 2u);
  EXPECT_EQ(opener.get_chunk_size(), 5000u);
  EXPECT_EQ(opener.get_scale_rgb(), 0.25f);
  EXPECT_EQ(opener.get_io_obuffer_size(), -1);
}

TEST(LASwriteOpener, OptionWithoutItsArgumentFailsTheParse)
{
  struct Case
  {
    const char* option;
    const char* argument_name;
  };
  const Case cases[] = {{"-o", "file_name"},
                        {"-odir", "directory"},
                        {"-odix", "appendix"},
                        {"-ocut", "number of characters to cut"},
                        {"-chunk_size", "number_points"},
                        {"-oparse", "string"},
                        {"-osep", "separator"},
                        {"-oscale_rgb", "scale"},
                        {"-io_obuffer", "size"}};
  for (const Case& c : cases)
  {
    LASwriteOpener opener;
    std::string messages;
    // The option is the last word, so nothing follows that could be its value, and the parse must
    // notice this before it reads past the end of argv. The name of the argument is part of the
    // message, which is why each option in the table carries its own.
    EXPECT_FALSE(parse(opener, {"-olas", c.option}, &messages));
    EXPECT_EQ(messages, std::string("ERROR: '") + c.option + "' needs 1 argument: " + c.argument_name + "\n");
  }
}

TEST(LASwriteOpener, HelpPrintsTheUsageAndStopsTheParse)
{
  LASwriteOpener opener;
  std::string messages;
  std::string remaining;
  // Help is no failure: parse returns true but goes no further. "-h" stays among the remaining
  // words together with all that follows it, so a caller can still see that help was asked for,
  // and the opener is not active because "-o out.las" was never taken.
  ASSERT_TRUE(parse(opener, {"-h", "-o", "out.las"}, &messages, &remaining));
  EXPECT_EQ(remaining, "-h -o out.las ");
  EXPECT_FALSE(opener.active());
  EXPECT_EQ(messages,
            "Supported LAS Outputs\n"
            "  -o lidar.las\n"
            "  -o lidar.pcz\n"
            "  -o xyzta.txt -oparse xyzta (on-the-fly to ASCII)\n"
            "  -o terrasolid.bin\n"
            "  -o nasa.qi\n"
            "  -odir C:/data/ground (specify output directory)\n"
            "  -odix _classified (specify file name appendix)\n"
            "  -ocut 2 (cut the last two characters from name)\n"
            "  -olas -opcz -otxt -obin -oqfit (specify format)\n"
            "  -stdout (pipe to stdout)\n"
            "  -nil    (pipe to NULL)\n");
}

TEST(LASwriteOpener, OutputDirectoryMustExist)
{
  // A plain file is the harder case: the path exists, so a test for existence alone would accept
  // it. It gets the same message as a path that is not there at all.
  ScratchDirectory scratch("laswriteopener_");
  const std::string plain_file = scratch.file("plain.txt");
  FILE* file = std::fopen(plain_file.c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fclose(file);

  LASwriteOpener opener;
  std::string messages;
  EXPECT_FALSE(parse(opener, {"-odir", plain_file.c_str()}, &messages));
  EXPECT_EQ(messages, "ERROR: '" + plain_file + "' is not a valid directory\n");
  // The same opener goes on after a refused parse, and the calls below show that a refused
  // directory leaves nothing behind that would disturb a later set_directory.
  EXPECT_FALSE(parse(opener, {"-odir", "/no/such/directory"}, &messages));
  EXPECT_EQ(messages, "ERROR: '/no/such/directory' is not a valid directory\n");

  // a trailing '/' is dropped; a name already given moves into the directory
  opener.set_file_name("some/where/out.las");
  EXPECT_TRUE(opener.set_directory((scratch.name() + "/").c_str()));
  EXPECT_EQ(std::string(opener.get_directory()), scratch.name());
  EXPECT_EQ(file_name_of(opener), scratch.name() + "/out.las");

  testing::internal::CaptureStderr();
  // The hint is meant for a backslash in front of a closing quote, which on a Windows command line
  // keeps the quote and the words after it inside the argument. Here "a;b" draws it. The result of
  // the call is not looked at, just the text of the warning.
  opener.set_directory("a;b");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "WARNING: specified '-odir' seems to contain a substring '\\\"' such\n"
            "         as -odir \"D:\\\" or -odir \"..\\tiles\\\". this command will\n"
            "         probably fail. please use -odir \"D:\" or -odir \"..\\tiles\"\n"
            "         instead.\n");
}

TEST(LASwriteOpener, FormatFollowsTheOptionsOrTheName)
{
  struct Case
  {
    std::vector<const char*> arguments;
    U32 format;
    const char* file_name;
    const char* format_name;
  };
  // The formats are 1 las, 2 pcz, 3 bin, 4 qi, 5 wrl and 6 txt; 0 means that neither an option nor
  // a name has chosen, and its name is still "las". A format option beats the extension and may
  // stand before or after "-o", as the two cases with "-olas" show. The name itself is kept letter
  // for letter, so "out.PCZ" stays in upper case. In "dir.v2/o.txt" the dot of the folder starts
  // no extension.
  const Case cases[] = {
      {{"-o", "out.PCZ"}, 2, "out.PCZ", "pcz"},
      {{"-olas", "-o", "out.LAS"}, 1, "out.LAS", "las"},
      {{"-o", "out.Las", "-olas"}, 1, "out.Las", "las"},
      {{"-o", "scan.qi"}, 4, "scan.qi", "qi"},
      {{"-o", "scene.WRL"}, 5, "scene.WRL", "wrl"},
      {{"-o", "points.xyz"}, 6, "points.xyz", "txt"},
      {{"-olas", "-o", "points.lsa"}, 1, "points.lsa", "las"},
      {{"-otxt", "-o", "scan.pts"}, 6, "scan.pts", "txt"},
      {{"-obin"}, 3, "(none)", "bin"},
      {{"-oqi"}, 4, "(none)", "qi"},
      {{"-o", "/dev/null", "-oqfit"}, 4, "/dev/null", "qi"},
      {{}, 0, "(none)", "las"},
      // PTS or PTX lines are text wherever the suite makes the name; a name or a format option still decides
      {{"-opts"}, 6, "(none)", "txt"},
      {{"-optx", "-otxt"}, 6, "(none)", "txt"},
      {{"-optx", "-opcz"}, 2, "(none)", "pcz"},
      // PTS or PTX lines on the standard output are text; a name or a format option still decides
      {{"-opts", "-stdout"}, 6, "(none)", "txt"},
      {{"-optx", "-stdout"}, 6, "(none)", "txt"},
      {{"-opts", "-stdout", "-olas"}, 1, "(none)", "las"},
      {{"-o", "scan.pts"}, 6, "scan.pts", "txt"},
      // an extension spelt in neither lower nor upper case chooses no format: the option's is written
      {{"-opcz", "-o", "c.Las"}, 2, "c.Las", "pcz"},
      {{"-otxt", "-o", "d.Las"}, 6, "d.Las", "txt"},
      {{"-olas", "-o", "e.Pcz"}, 1, "e.Pcz", "las"},
      {{"-olas", "-o", "o.Txt"}, 1, "o.Txt", "las"},
      {{"-olas", "-o", "o.Bin"}, 1, "o.Bin", "las"},
      {{"-o", "o.Bin"}, 6, "o.Bin", "txt"},
      {{"-o", "dir.v2/o.txt"}, 6, "dir.v2/o.txt", "txt"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.file_name);
    LASwriteOpener opener;
    std::vector<std::string> words(c.arguments.begin(), c.arguments.end());
    std::vector<char*> argv = {const_cast<char*>("tool")};
    // argv holds pointers into the strings of words, so words has to be complete before this loop
    // and must outlive the parse: a later insertion could move the strings and leave the pointers
    // dangling. The first entry stands for the program name, as in main.
    for (std::string& word : words) argv.push_back(&word[0]);
    ASSERT_TRUE(opener.parse(static_cast<int>(argv.size()), argv.data()));
    EXPECT_EQ(opener.get_format(), c.format);
    EXPECT_EQ(file_name_of(opener), c.file_name);
    EXPECT_EQ(std::string(opener.get_format_name()), c.format_name);
  }

  LASwriteOpener opener;
  opener.set_file_name("dir.v2/out.las");
  // Choosing a format rewrites the extension of a name that is already set, "out.las" to
  // "out.bin", and leaves the dot in "dir.v2" alone.
  EXPECT_TRUE(opener.set_format(3));
  EXPECT_EQ(file_name_of(opener), "dir.v2/out.bin");
  // Numbers on either side of the known formats are refused without touching the choice made
  // before, which is why get_format still answers 3 two lines on.
  EXPECT_FALSE(opener.set_format(7));
  EXPECT_FALSE(opener.set_format(-1));
  EXPECT_EQ(opener.get_format(), 3u);
  // The name of a format is matched without regard to case, but the extension put into the file
  // name is in lower case.
  EXPECT_TRUE(opener.set_format("PCZ"));
  EXPECT_EQ(file_name_of(opener), "dir.v2/out.pcz");
  EXPECT_EQ(opener.get_format(), 2u);
  // A null format name takes the choice back and counts as success. The file name keeps its
  // ".pcz", so the format is now read from there.
  EXPECT_TRUE(opener.set_format(static_cast<const char*>(nullptr)));
  EXPECT_FALSE(opener.format_was_specified());
  // without a format given, the name decides
  EXPECT_EQ(opener.get_format(), 2u);
}

// A name that cannot hold what would be written under it is refused when the command line is parsed,
// before anything is read or written: an archive's name (the suite reads archives and writes none), and
// an extension of another format than the format option asks for. Where the name is set otherwise, the
// writer is refused.
TEST(LASwriteOpener, NameThatCannotHoldTheOutputIsRefused)
{
  struct Case
  {
    std::vector<const char*> arguments;
    const char* message;
  };
  const char* const archive = " is named as an archive, which the suite reads but does not write. no output written\n";
  // Each message is the part after the quoted name. With "-olas -opcz" the later option counts, so
  // "out.las" clashes with pcz. "survey.las.txt" would be written as text because of its last
  // extension but holds ".las" further in, and "dir.las/o.txt" fails in the same way because the
  // search also covers the folder. "o.qix" is caught since it contains ".qi".
  const Case cases[] = {
      {{"-o", "o.txt.gz"}, archive},
      {{"-o", "o.pts.gz", "-opts"}, archive},
      {{"-o", "o.zip"}, archive},
      {{"-olas", "-o", "dir.v2/o.las.7Z"}, archive},
      {{"-o", "o.RAR", "-otxt"}, archive},
      {{"-olas", "-opcz", "-o", "out.las"}, " says las but the format option asks for pcz. no output written\n"},
      {{"-o", "out.pcz", "-olas"}, " says pcz but the format option asks for las. no output written\n"},
      {{"-o", "out.las", "-oqfit"}, " says las but the format option asks for qi. no output written\n"},
      {{"-olas", "-o", "out.TXT"}, " says txt but the format option asks for las. no output written\n"},
      {{"-opcz", "-o", "out.csv"}, " says txt but the format option asks for pcz. no output written\n"},
      {{"-obin", "-o", "scan.ptx"}, " says txt but the format option asks for bin. no output written\n"},
      // PTS or PTX lines are text, as with -otxt
      {{"-opts", "-o", "out.las"}, " says las but the format option asks for txt. no output written\n"},
      {{"-o", "o.PCZ", "-optx"}, " says pcz but the format option asks for txt. no output written\n"},
      // formats the suite reads but does not write
      {{"-o", "o.shp"}, " is named as a SHP file, which the suite reads but does not write. no output written\n"},
      {{"-o", "o.asc", "-olas"},
       " is named as a ASC file, which the suite reads but does not write. no output written\n"},
      {{"-o", "o.DTM"}, " is named as a DTM file, which the suite reads but does not write. no output written\n"},
      {{"-otxt", "-o", "o.bil"},
       " is named as a BIL file, which the suite reads but does not write. no output written\n"},
      // what is written must read back by its name: BIN and QFIT only under their own extensions, LAS
      // and pcz also under a name read as text (by their signature)
      {{"-obin", "-o", "q.Las"}, " would be read back as TXT, but it is written as bin. no output written\n"},
      {{"-obin", "-o", "o.Qi"}, " would be read back as TXT, but it is written as bin. no output written\n"},
      {{"-oqi", "-o", "q.dat"}, " would be read back as TXT, but it is written as qi. no output written\n"},
      {{"-o", "survey.las.txt"}, " would be read back as LAS, but it is written as txt. no output written\n"},
      {{"-olas", "-o", "x.bin.Las"}, " would be read back as BIN, but it is written as las. no output written\n"},
      // the readers take a name by the first format's extension it holds
      {{"-o", "o.qix"}, " would be read back as QFIT, but it is written as txt. no output written\n"},
      {{"-o", "points.las2"}, " would be read back as LAS, but it is written as txt. no output written\n"},
      {{"-o", "dir.las/o.txt"}, " would be read back as LAS, but it is written as txt. no output written\n"},
  };
  for (const Case& c : cases)
  {
    // The name is the word after "-o", wherever that stands. The bound is written k + 1 < size, so
    // that the look at the next word stays inside the list; size - 1 would wrap around for an
    // empty one.
    const char* name = nullptr;
    for (size_t k = 0; k + 1 < c.arguments.size(); k++)
      if (std::strcmp(c.arguments[k], "-o") == 0) name = c.arguments[k + 1];
    SCOPED_TRACE(name);
    LASwriteOpener opener;
    std::vector<std::string> words(c.arguments.begin(), c.arguments.end());
    std::vector<char*> argv = {const_cast<char*>("tool")};
    for (std::string& word : words) argv.push_back(&word[0]);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(opener.parse(static_cast<int>(argv.size()), argv.data()));
    // Clashes between name and option begin with "ERROR: the name '", the other refusals with
    // "ERROR: '". The word " says " tells them apart: "out.las" with "-oqfit" gives "ERROR: the
    // name 'out.las' says las but the format option asks for qi. no output written".
    const std::string expected =
        std::string(std::strstr(c.message, " says ") ? "ERROR: the name '" : "ERROR: '") + name + "'" + c.message;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), expected);
  }

  // one output: a second name, or a name beside a stream, is refused; one of each kind is taken
  const std::vector<std::vector<const char*>> two_outputs = {
      {"-o", "a.las", "-o", "b.las"}, {"-stdout", "-o", "out.las"}, {"-o", "out.las", "-nil"}};
  // These texts belong to two_outputs by position, so a case added to one list needs its partner
  // in the other. The message names "-o" first whichever of the two came first on the command
  // line.
  const char* const refusals[] = {"ERROR: two output names 'a.las' and 'b.las'. no output written\n",
                                  "ERROR: '-o out.las' and '-stdout' name two outputs. no output written\n",
                                  "ERROR: '-o out.las' and '-nil' name two outputs. no output written\n"};
  for (size_t k = 0; k < two_outputs.size(); k++)
  {
    std::vector<std::string> words(two_outputs[k].begin(), two_outputs[k].end());
    std::vector<char*> argv = {const_cast<char*>("tool")};
    for (std::string& word : words) argv.push_back(&word[0]);
    LASwriteOpener opener;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(opener.parse(static_cast<int>(argv.size()), argv.data()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), refusals[k]);
  }
  // The first list is spelled out as a vector because the element type of a braced list in a range
  // loop is deduced from it; the bare second list alone would give the compiler nothing to go by.
  for (std::vector<const char*> one : {std::vector<const char*>{"-stdout", "-nil"}, {"-o", "o.txt", "-opts"}})
  {
    std::vector<std::string> words(one.begin(), one.end());
    std::vector<char*> argv = {const_cast<char*>("tool")};
    for (std::string& word : words) argv.push_back(&word[0]);
    LASwriteOpener opener;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(opener.parse(static_cast<int>(argv.size()), argv.data()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }

  ScratchDirectory scratch("laswriteopener_");
  const std::string name = scratch.file("o.txt.gz");
  LASwriteOpener opener;
  // The setter accepts the archive name without a word, as it does not go through parse. That
  // leaves open as the last place to refuse it, and it has to do so before it creates the file,
  // hence the size of -1 expected at the end.
  opener.set_file_name(name.c_str());
  Sample sample(1, 5);
  testing::internal::CaptureStderr();
  EXPECT_EQ(opener.open(&sample.header), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: '" + name + "'" + archive);
  EXPECT_EQ(size_of(name), -1);
}

// Text of PTS or PTX lines gets names of the scan export it holds wherever the suite makes the name
// (-odir, -odix, the outputs of -cores), so that it reads back as what it holds; other formats keep
// their extensions.
TEST(LASwriteOpener, ScanLinesGetTheNamesOfTheirExport)
{
  ScratchDirectory scratch("laswriteopener_");
  struct Case
  {
    std::vector<const char*> options;
    const char* name;    // made from the input in/g.las in the scratch folder
    const char* starts;  // the first bytes of the output of 3 points
  };
  // An input "in/g.las" with "-opts" becomes "g.pts" in the scratch folder, since "-odir" replaces
  // "in/". "-otxt" agrees with the scan lines and keeps the ".pts", whereas "-olas" or "-opcz"
  // overrules them and brings its own extension. The 3 at the start of the text is the number of
  // points, and "LASF" is the signature of a LAS header, which a pcz file begins with as well.
  const Case cases[] = {
      {{"-opts"}, "g.pts", "3       \n"},
      {{"-otxt", "-opts"}, "g.pts", "3       \n"},
      {{"-optx"}, "g.ptx", "3       \n"},
      {{"-opts", "-optx"}, "g.pts", "3       \n"},
      {{"-otxt"}, "g.txt", ""},
      {{"-olas", "-opts"}, "g.las", "LASF"},
      {{"-opcz", "-optx"}, "g.pcz", "LASF"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(std::string(c.options[0]) + (c.options.size() > 1 ? std::string(" ") + c.options[1] : ""));
    std::vector<std::string> words(c.options.begin(), c.options.end());
    words.insert(words.end(), {"-odir", scratch.name()});
    std::vector<char*> argv = {const_cast<char*>("tool")};
    for (std::string& word : words) argv.push_back(&word[0]);
    LASwriteOpener opener;
    ASSERT_TRUE(opener.parse(static_cast<int>(argv.size()), argv.data()));
    opener.make_file_name("in/g.las");
    const std::string name = scratch.file(c.name);
    EXPECT_EQ(file_name_of(opener), name);
    Sample sample(0, 3);
    // Whatever open prints is captured and dropped, because these cases judge the name and the
    // content and not the messages.
    testing::internal::CaptureStderr();
    std::unique_ptr<LASwriter> writer(opener.open(&sample.header));
    testing::internal::GetCapturedStderr();
    ASSERT_NE(writer, nullptr);
    sample.write(*writer, 3);
    EXPECT_GT(writer->close(), 0);
    writer.reset();
    const std::string text = read_text(name);
    // For plain "-otxt" the expected start is empty, so the comparison is between two empty
    // strings and holds for any content; what counts there is the name and that the file could be
    // written.
    EXPECT_EQ(text.substr(0, std::strlen(c.starts)), c.starts);
  }
}

TEST(LASwriteOpener, NamesAreDerivedFromTheInputName)
{
  struct Case
  {
    const char* name;
    const char* input;
    // The number -1 asks for a name without numbering. Any other number is written into the digits
    // of the template, of the input name or of the default "output_0000000".
    I32 number;
    U32 format;
    const char* appendix;
    U32 cut;
    const char* directory;
    bool force;
    const char* current;  // file name set before
    const char* expected;
    const char* messages;
  };
  // With no appendix, cut, directory or number, "_1" is added so that the output does not land on
  // its input: "flight1.las" gives "flight1_1.pcz". An appendix or a cut already changes the name,
  // so "_1" is left out. A number too long for its digits keeps the last ones: 123456789 in seven
  // digits is 3456789. "flight.las" has no digits for the 3, so the name stays equal to the input,
  // and that brings the second warning and "temp.las".
  const Case cases[] = {
      {"beside the input", "flight1.las", -1, 2, nullptr, 0, nullptr, false, nullptr, "flight1_1.pcz", ""},
      {"appendix", "flight1.las", -1, 2, "_ground", 0, nullptr, false, nullptr, "flight1_ground.pcz", ""},
      {"cut", "flight1.las", -1, 2, nullptr, 2, nullptr, false, nullptr, "fligh.pcz", ""},
      {"directory", "in/flight1.las", -1, 2, nullptr, 0, "out", false, nullptr, "out/flight1.pcz", ""},
      // the base keeps its '.': it is no extension to cut before
      {"cut of a base with a dot", "x.y2.las", -1, 1, nullptr, 1, nullptr, false, nullptr, "x.y.las", ""},
      {"extension only in the last component", "data.v2/flight", -1, 0, nullptr, 0, nullptr, false, nullptr,
       "data.v2/flight_1.las", ""},
      {"no input", nullptr, -1, 6, nullptr, 0, nullptr, false, nullptr, "output.txt", ""},
      {"numbered without input", nullptr, 42, 0, nullptr, 0, nullptr, false, nullptr, "output_0000042.las", ""},
      {"number too big", nullptr, 123456789, 0, nullptr, 0, nullptr, false, nullptr, "output_3456789.las",
       "WARNING: file name number 123456789 too big to store in 'output_0000000.xxx'. use more digits.\n"},
      {"numbered template", nullptr, 7, 1, nullptr, 0, nullptr, false, "tile_000.las", "tile_007.las", ""},
      {"numbered input", "strip_00.las", 5, 2, nullptr, 0, nullptr, false, nullptr, "strip_05.pcz", ""},
      {"same name as the input", "data/a.las", -1, 1, nullptr, 0, "data", false, nullptr, "temp.las",
       "WARNING: generated output name 'data/a.las'\n"
       "         identical to input name. changed to 'temp.las'.\n"
       "         you can override this safety measure with '-oforce'.\n"},
      {"same name forced", "data/a.las", -1, 1, nullptr, 0, "data", true, nullptr, "data/a.las", ""},
      {"no digits for the number", "flight.las", 3, 1, nullptr, 0, nullptr, false, nullptr, "temp.las",
       "WARNING: file name number 3 too big to store in 'flight.las'. use more digits.\n"
       "WARNING: generated output name 'flight.las'\n"
       "         identical to input name. changed to 'temp.las'.\n"
       "         you can override this safety measure with '-oforce'.\n"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    LASwriteOpener opener;
    // The format comes before the current name, since choosing it later would rewrite the
    // extension of that name. The directory and the appendix come after it because they work on a
    // name that is already there.
    opener.set_format(static_cast<I32>(c.format));
    if (c.current) opener.set_file_name(c.current);
    if (c.appendix) opener.set_appendix(c.appendix);
    opener.set_cut(c.cut);
    if (c.directory) opener.set_directory(c.directory);
    opener.set_force(c.force);
    testing::internal::CaptureStderr();
    opener.make_file_name(c.input, c.number);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.messages);
    EXPECT_EQ(file_name_of(opener), c.expected);
  }
}

TEST(LASwriteOpener, OutputNamingTheInputFileUnderAnotherNameIsRenamed)
{
  ScratchDirectory scratch("laswriteopener_");
  const std::string input = scratch.file("a.las");
  // The input has to exist, if only as an empty file, because two paths can be recognised as one
  // file on disk and not by their text: "/a.las" and "/./a.las" differ as strings. Without this
  // file there would be nothing to compare.
  FILE* file = std::fopen(input.c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fclose(file);
  LASwriteOpener opener;
  // the directory names the input's folder another way: the same file, not the same text
  ASSERT_TRUE(opener.set_directory((scratch.name() + "/.").c_str()));
  opener.set_format(1);
  testing::internal::CaptureStderr();
  opener.make_file_name(input.c_str(), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "WARNING: generated output name '" + scratch.name() +
                "/./a.las'\n"
                "         identical to input name. changed to 'temp.las'.\n"
                "         you can override this safety measure with '-oforce'.\n");
  EXPECT_EQ(file_name_of(opener), "temp.las");
}

TEST(LASwriteOpener, NumberedTemplates)
{
  struct Case
  {
    const char* name;
    I32 digits;
    const char* pattern;
    I32 number;
    const char* numbered;
  };
  // The digits fix the width: 12 in three digits is "012". The ".xxx" holds the place of the
  // extension until a number is filled in and the format, here las, supplies the real one. It is
  // added even to "tile", which has none, and the dot in "out.dir" is not mistaken for one.
  const Case cases[] = {{"tile.las", 3, "tile_000.xxx", 12, "tile_012.las"},
                        {"tile", 2, "tile_00.xxx", 7, "tile_07.las"},
                        {"out.dir/strip", 4, "out.dir/strip_0000.xxx", 321, "out.dir/strip_0321.las"},
                        {nullptr, 1, "output_0.xxx", 9, "output_9.las"}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.pattern);
    LASwriteOpener opener;
    opener.set_format(1);
    // The order matters: the template with its zeros has to be the current name before
    // make_file_name, called without an input, can replace those zeros by the number.
    opener.make_numbered_file_name(c.name, c.digits);
    EXPECT_EQ(file_name_of(opener), c.pattern);
    opener.make_file_name(nullptr, c.number);
    EXPECT_EQ(file_name_of(opener), c.numbered);
  }
}

TEST(LASwriteOpener, NameEditsKeepTheDirectoryAndTheExtension)
{
  struct Case
  {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything and work on
    // the opener they are handed.
    void (*edit)(LASwriteOpener&);
    const char* expected;
  };
  // Cutting stops at the folder: five characters taken from "dir/ab.las" remove "ab" and leave
  // "dir/.las", not a damaged path. add_directory drops the old folders, so "x/y/z.las" becomes
  // "out/z.las" with a single slash, and without an argument and with no directory set it changes
  // nothing.
  const Case cases[] = {
      {"abc_xyz.las", [](LASwriteOpener& o) { o.cut_characters(3); }, "abc_.las"},
      {"abcdef", [](LASwriteOpener& o) { o.cut_characters(3); }, "abc"},
      {"dir/ab.las", [](LASwriteOpener& o) { o.cut_characters(5); }, "dir/.las"},
      {"a/b.las", [](LASwriteOpener& o) { o.add_appendix("_x"); }, "a/b_x.las"},
      {"a.d/b", [](LASwriteOpener& o) { o.add_appendix("_x"); }, "a.d/b_x"},
      {"x/y/z.las", [](LASwriteOpener& o) { o.add_directory("out/"); }, "out/z.las"},
      {"z.las", [](LASwriteOpener& o) { o.add_directory(); }, "z.las"},
      // the root folder is kept as an empty directory, which still places the name
      {"x/z.las", [](LASwriteOpener& o) { EXPECT_TRUE(o.set_directory("/")); }, "/z.las"},
      // setters handed the opener's own texts
      {"a/b.las", [](LASwriteOpener& o) { o.set_file_name(o.get_file_name()); }, "a/b.las"},
      {"b.las",
       [](LASwriteOpener& o) {
         o.set_appendix("_x");
         // The argument points into the opener's own storage, so the setter has to copy the text
         // before it releases the old one. Each call also appends to the current name, which makes
         // "b_x" and then "b_x_x".
         o.set_appendix(o.get_appendix());
       },
       "b_x_x.las"},
      {"b.las",
       [](LASwriteOpener& o) {
         EXPECT_TRUE(o.set_directory("/"));
         // The root comes back from get_directory as an empty text, and handing that in again must
         // still mean the root and not "no directory".
         o.set_directory(o.get_directory());
       },
       "/b.las"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    LASwriteOpener opener;
    opener.set_file_name(c.name);
    c.edit(opener);
    EXPECT_EQ(file_name_of(opener), c.expected);
  }

  LASwriteOpener opener;
  EXPECT_EQ(opener.get_file_name_base(), nullptr);
  EXPECT_EQ(opener.get_file_name_only(), nullptr);
  opener.set_directory("out");
  // The base is a buffer that the caller owns and releases with free, which is why it goes into a
  // unique_ptr with that deleter. The result of get_file_name_only is not released here. With a
  // directory and no name, the base is the directory with its slash.
  std::unique_ptr<char, decltype(&std::free)> directory_base(opener.get_file_name_base(), &std::free);
  EXPECT_EQ(std::string(directory_base.get()), "out/");
  opener.set_file_name("name.v1.las");
  std::unique_ptr<char, decltype(&std::free)> base(opener.get_file_name_base(), &std::free);
  // Just the last extension goes: "name.v1.las" gives "name.v1", with the directory set earlier in
  // front of it.
  EXPECT_EQ(std::string(base.get()), "out/name.v1");
  EXPECT_EQ(std::string(opener.get_file_name_only()), "name.v1.las");
}

TEST(LASwriteOpener, OpenCreatesTheWriterForTheDestination)
{
  ScratchDirectory scratch("laswriteopener_");
  struct Case
  {
    const char* name;
    std::vector<std::string> arguments;
    U8 type;
    bool opens;
    std::string messages;
  };
  const std::string pcz = scratch.file("out.pcz");
  const std::string txt = scratch.file("out.txt");
  const std::string missing = scratch.name() + "/missing/out.las";
  // QFIT holds longitudes and latitudes only: the projected sample is refused
  const Sample projected(1, 5);
  // The message quotes the bounds of the header, so the expected text is built from a sample of
  // the same type and size with the same %g format. Fixed numbers here would break as soon as the
  // sample changes.
  char qfit_refusal[256];
  std::snprintf(qfit_refusal, sizeof(qfit_refusal),
                "ERROR: bounding box (%g %g / %g %g) exceeds longitude / latitude\n", projected.header.min_x,
                projected.header.min_y, projected.header.max_x, projected.header.max_y);
  const Case cases[] = {
      {"null output whatever the format", {"-nil", "-otxt"}, 1, true, ""},
      {"layered LAS 1.4 points", {"-o", pcz}, 6, true, ""},
      {"LAS 1.4 points without layers",
       {"-o", pcz, "-no_native"},
       6,
       false,
       "ERROR: point type 6 requires using \"native LAS 1.4 extension\" of Corvex\n"},
      {"text output with an unknown separator",
       {"-o", txt, "-osep", "pipe"},
       1,
       false,
       "ERROR: unknown seperator 'pipe'\n"},
      {"projected points as QFIT output to stdout", {"-stdout", "-oqi"}, 1, false, qfit_refusal},
      {"folder that does not exist", {"-o", missing}, 1, false, "ERROR: cannot open file '" + missing + "'\n"},
      {"no output", {}, 1, false, "ERROR: no laswriter output specified\n"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    LASwriteOpener opener;
    std::vector<std::string> words(c.arguments);
    std::vector<char*> argv = {const_cast<char*>("tool")};
    for (std::string& word : words) argv.push_back(&word[0]);
    // Every argument list in the table parses, even those with an unknown separator or a missing
    // folder. Their refusal depends on the header or on the disk and comes from open, which
    // returns null after its message.
    ASSERT_TRUE(opener.parse(static_cast<int>(argv.size()), argv.data()));
    Sample sample(c.type, 5);
    testing::internal::CaptureStderr();
    std::unique_ptr<LASwriter> writer(opener.open(&sample.header));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.messages);
    EXPECT_EQ(writer != nullptr, c.opens);
    if (!writer) continue;
    // The cases that open all end in a LAS writer. That includes "-nil" with "-otxt": for the null
    // output the format option does not lead to a text writer.
    EXPECT_NE(dynamic_cast<LASwriterLAS*>(writer.get()), nullptr);
    sample.write(*writer, 5);
    EXPECT_GT(writer->close(), 0);
  }
}

// A name chooses LAS, pcz, binary, QFIT or VRML output by its extension in lower or in upper case
// only. One spelt otherwise ("out.Las"), or one the suite does not know ("points.lsa"), is written as
// text, as the name rules say, and a WARNING says so, naming the output the user gave (not a temporary
// file it goes to); a format option decides alone.
TEST(LASwriteOpener, PointExtensionInMixedCaseIsWrittenAsTextAndSaidSo)
{
  ScratchDirectory scratch("laswriteopener_");
  struct Case
  {
    std::vector<const char*> options;  // besides "-o" and the name
    const char* name;
    bool text;
    const char* said;  // what the WARNING says of the extension; null: none
  };
  // "points.xyz", "points.CSV" and "points.Txt" count as text in any case of letters and stay
  // silent, and "Las" has no dot and so no extension to complain about. A format option silences
  // the warning too: "-otxt" makes "points.lsa" text on purpose, and "-olas" writes "out.Las" as
  // LAS.
  const Case cases[] = {
      {{}, "out.Las", true, "neither '.las' nor '.LAS'"},
      {{}, "out.Pcz", true, "neither '.pcz' nor '.PCZ'"},
      {{}, "out.bIN", true, "neither '.bin' nor '.BIN'"},
      {{}, "scan.Qi", true, "neither '.qi' nor '.QI'"},
      {{}, "scene.Wrl", true, "neither '.wrl' nor '.WRL'"},
      {{}, "scan.Pts", true, "neither '.pts' nor '.PTS'"},
      {{}, "points.lsa", true, "none the suite knows"},
      {{}, "points.xyz", true, nullptr},
      {{}, "points.CSV", true, nullptr},
      {{}, "out.LAS", false, nullptr},
      {{}, "out.pcz", false, nullptr},
      {{}, "points.Txt", true, nullptr},
      {{}, "Las", true, nullptr},
      {{"-otxt"}, "points.lsa", true, nullptr},
      {{"-olas"}, "out.Las", false, nullptr},
  };
  for (const Case& c : cases)
  {
    const std::string name = scratch.file(c.name);
    SCOPED_TRACE(c.name + std::string(c.options.empty() ? "" : " ") + (c.options.empty() ? "" : c.options[0]));
    std::vector<std::string> words(c.options.begin(), c.options.end());
    words.insert(words.end(), {"-o", name});
    std::vector<char*> argv = {const_cast<char*>("tool")};
    for (std::string& word : words) argv.push_back(&word[0]);
    LASwriteOpener opener;
    ASSERT_TRUE(opener.parse(static_cast<int>(argv.size()), argv.data()));
    Sample sample(1, 5);
    testing::internal::CaptureStderr();
    std::unique_ptr<LASwriter> writer(opener.open(&sample.header));
    const std::string messages = testing::internal::GetCapturedStderr();
    const std::string warning =
        c.said ? "WARNING: the extension of '" + name + "' is " + c.said + ". it is written as ASCII text\n" : "";
    EXPECT_EQ(warning, messages);
    ASSERT_NE(writer, nullptr);
    sample.write(*writer, 5);
    EXPECT_GT(writer->close(), 0);
    writer.reset();
    FILE* file = std::fopen(name.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    char start[4] = {};
    // Four bytes are enough to tell the two kinds apart, because LAS and pcz both start with
    // "LASF". The buffer has no terminating zero, so the string below is built with its length.
    EXPECT_EQ(std::fread(start, 1, sizeof(start), file), sizeof(start));
    std::fclose(file);
    EXPECT_EQ(!c.text, std::string(start, 4) == "LASF");
  }

  // written through a temporary file, the WARNING names the output
  const std::string temporary = scratch.file("out.Las.tmp");
  LASwriteOpener opener;
  ASSERT_TRUE(parse(opener, {"-o", "out.Las"}));
  Sample sample(1, 5);
  testing::internal::CaptureStderr();
  std::unique_ptr<LASwriter> writer;
  {
    // The inner block limits the life of this object to the open call, the moment at which the
    // warning is printed. It pairs the temporary path with the name to show, so the message has to
    // say "out.Las" and not "out.Las.tmp".
    const ShownFileName shown(temporary.c_str(), "out.Las");
    writer.reset(opener.open(&sample.header, temporary.c_str()));
  }
  EXPECT_EQ("WARNING: the extension of 'out.Las' is neither '.las' nor '.LAS'. it is written as ASCII text\n",
            testing::internal::GetCapturedStderr());
  ASSERT_NE(writer, nullptr);
  sample.write(*writer, 5);
  EXPECT_GT(writer->close(), 0);
}

TEST(LASwriteOpener, CompressedLegacyPointsAskForLayersAndGetChunks)
{
  ScratchDirectory scratch("laswriteopener_");
  const std::string name = scratch.file("legacy.pcz");
  LASwriteOpener opener;
  opener.set_file_name(name.c_str());
  Sample sample(1, 20);
  std::unique_ptr<LASwriter> writer(opener.open(&sample.header));
  ASSERT_NE(writer, nullptr);
  sample.write(*writer, 20);
  EXPECT_GT(writer->close(), 0);
  FILE* file = std::fopen(name.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  // Room for the 227 bytes of a LAS 1.2 header, the 54 bytes of the first record header behind it
  // and the first 4 bytes of that record's content.
  U8 bytes[227 + 54 + 4] = {};
  EXPECT_EQ(std::fread(bytes, 1, sizeof(bytes), file), sizeof(bytes));
  std::fclose(file);
  // Byte 104 of the header holds the point type. The compressed file adds the high bit to it, so
  // type 1 is stored as 129, and a reader without the decompressor does not take the points for
  // plain ones.
  EXPECT_EQ(bytes[104], 1 | 128);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes + 227 + 2)), "corvex encoded");
  U16 compressor;
  // The value starts at byte 281, an odd address within the buffer, so it is copied out; reading
  // it through a U16 pointer would be undefined.
  std::memcpy(&compressor, bytes + 227 + 54, 2);
  EXPECT_EQ(compressor, 2);
}

TEST(LASwriteOpener, NullOutputCountsWhatTheFileHolds)
{
  ScratchDirectory scratch("laswriteopener_");
  for (const char* type_name : {"legacy", "extended"})
  {
    SCOPED_TRACE(type_name);
    const U8 type = std::string(type_name) == "legacy" ? 3 : 7;
    const std::string name = scratch.file(std::string(type_name) + ".las");
    LASwriteOpener to_file;
    to_file.set_file_name(name.c_str());
    LASwriteOpener to_nil;
    ASSERT_TRUE(parse(to_nil, {"-nil"}));
    Sample sample(type, 40);
    std::unique_ptr<LASwriter> file_writer(to_file.open(&sample.header));
    std::unique_ptr<LASwriter> nil_writer(to_nil.open(&sample.header));
    ASSERT_NE(file_writer, nullptr);
    ASSERT_NE(nil_writer, nullptr);
    sample.write(*file_writer, 40);
    sample.write(*nil_writer, 40);
    // close must run before the size is taken, since bytes still in the writer's buffer would be
    // missing from the file. The null writer gets the same header and points and has to arrive at
    // the same count with no file to measure, for type 3 and for type 7.
    const I64 file_bytes = file_writer->close();
    EXPECT_EQ(file_bytes, size_of(name));
    EXPECT_EQ(nil_writer->close(), file_bytes);
  }
}

TEST(LASwriteOpener, StandardOutputIntoAPipeCannotBePatched)
{
  LASwriteOpener opener;
  ASSERT_TRUE(parse(opener, {"-stdout"}));
  Sample sample(1, 10);
  // The header promises 12 points and 10 are written, so close has a count to correct. In a file
  // it could go back and patch it, but in a pipe the header has already gone out.
  sample.header.number_of_point_records = 12;

  // standard output into a pipe while the writer runs
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  // Text waiting in the stdout buffer has to leave before descriptor 1 is redirected, or it would
  // end up in the pipe in front of the LAS header.
  std::fflush(stdout);
  const int saved_stdout = dup(1);
  ASSERT_GE(saved_stdout, 0);
  dup2(pipe_ends[1], 1);
  // Descriptor 1 is now a copy of this write end. Closing the original means that restoring stdout
  // later shuts the last one, so the read below cannot wait for more data.
  close(pipe_ends[1]);
  std::unique_ptr<LASwriter> writer(opener.open(&sample.header));
  I64 bytes = -1;
  std::string messages;
  // An ASSERT here would return from the test with stdout still pointing into the pipe, and the
  // results of later tests would be lost. The check for null is therefore put off until stdout is
  // restored.
  if (writer)
  {
    sample.write(*writer, 10);
    testing::internal::CaptureStderr();
    bytes = writer->close();
    messages = testing::internal::GetCapturedStderr();
  }
  std::fflush(stdout);
  dup2(saved_stdout, 1);
  close(saved_stdout);

  std::vector<U8> piped(4096);
  // Nobody reads while the writer runs, which works because the whole output is 227 + 10 * 28 =
  // 507 bytes and fits into the buffer of the pipe. It has all been written by now, so a single
  // read returns it.
  const ssize_t got = read(pipe_ends[0], piped.data(), piped.size());
  close(pipe_ends[0]);
  ASSERT_NE(writer, nullptr);
  EXPECT_EQ(messages,
            "WARNING: stream not seekable. cannot update header from 12 to 10 points.\n"
            "WARNING: written 10 points but expected 12 points\n");
  EXPECT_EQ(got, 227 + 10 * 28);
  EXPECT_EQ(bytes, got);
  U32 announced;
  // The count of points lies at offset 107 of the header. It still says 12, as the warning
  // announced.
  std::memcpy(&announced, piped.data() + 107, 4);
  EXPECT_EQ(announced, 12u);
}

TEST(LASwriteOpener, FullDiskEndsInAnError)
{
  FILE* probe = std::fopen("/dev/full", "wb");
  // The skip also leaves the test, so the lines below can rely on the device being there.
  if (probe == nullptr) GTEST_SKIP() << "no /dev/full on this machine";
  std::fclose(probe);
  LASwriteOpener opener;
  // The path has no extension that would choose a format, so "-olas" is needed to get a LAS writer
  // and not text.
  ASSERT_TRUE(parse(opener, {"-o", "/dev/full", "-olas"}));
  Sample sample(1, 10);
  std::unique_ptr<LASwriter> writer(opener.open(&sample.header));
  ASSERT_NE(writer, nullptr);
  // The device can be opened, but what is written to it fails for lack of space. Ten points stay
  // in the output buffer, so the failure does not appear until close flushes it; close then
  // returns 0 in place of the byte count. A caller that ignores this result would take the output
  // for complete.
  sample.write(*writer, 10);
  testing::internal::CaptureStderr();
  EXPECT_EQ(writer->close(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: flushing output failed: No space left on device\n");
}
