// The naming rules of the import command: per-tab tool and option text,
// output name, output folder and command line.
#include "ToolRunner.h"

#include <gtest/gtest.h>

// EXPECT_STREQ compares the characters; on wide C strings EXPECT_EQ would compare the pointers.
TEST(Naming, ToolAndSuffixPerTab) {
  EXPECT_STREQ(L"dllport32.exe", ToolForPage(0).tool);
  EXPECT_STREQ(L"_HV.lib", ToolForPage(0).suffix);
  EXPECT_STREQ(L"arcstub.exe", ToolForPage(1).tool);
  EXPECT_STREQ(L"_HV.a", ToolForPage(1).suffix);
  // A page number with no tab of its own gets the same tool as page 1, so the lookup has an answer
  // here too.
  EXPECT_STREQ(L"arcstub.exe", ToolForPage(7).tool);
}

TEST(Naming, OptionText) {
  struct Case {
    int page;
    // The position of a flag picks its option, and the order differs per page: f, d, o, p, l, s on
    // page 1, but a, aa, c, f, w on page 0. Rows with fewer than six values leave the rest false.
    // On page 1, flags 1 and 5 give " -d -s"; each option brings its own leading blank, so the
    // text can follow the tool's name directly.
    bool ticked[6];
    const wchar_t *text;
  } cases[] = {
      {1, {false, false, true, false}, L" -o"},
      {1, {false, false, true, true}, L" -o -p"},
      {1, {true, true, true, true}, L" -f -d -o -p"},
      {1, {false, false, false, false}, L""},
      {1, {false, false, false, false, true}, L" -l"},
      {1, {true, true, true, true, true}, L" -f -d -o -p -l"},
      {0, {true, false, true, false, false}, L" -a -c"},
      {0, {true, true, true, true, true}, L" -a -aa -c -f -w"},
      {0, {false, false, false, false, true}, L" -w"},
      {1, {false, true, false, false, false, true}, L" -d -s"},
      {1, {true, true, true, true, true, true}, L" -f -d -o -p -l -s"},
  };
  for (const Case &c : cases) EXPECT_EQ(c.text, OptionText(c.page, c.ticked)) << c.page;
}

// The suffix replaces what follows the last dot of the file name alone: "my.lib.dll" keeps
// "my.lib", while the dot in "a.b\noext" belongs to a folder and stays. A drive colon ends the
// folder part as a slash does, so "D:.hidden" is all extension and leaves "D:_HV.a".
TEST(Naming, OutputNameAndFolder) {
  struct Case {
    const wchar_t *input, *suffix, *output, *folder;
  } cases[] = {
      {L"D:\\libs\\zlib1.dll", L"_HV.a", L"D:\\libs\\zlib1_HV.a", L"D:\\libs\\"},
      {L"D:\\libs\\zlib1.dll", L"_HV.lib", L"D:\\libs\\zlib1_HV.lib", L"D:\\libs\\"},
      {L"D:\\libs\\my.lib.dll", L"_HV.a", L"D:\\libs\\my.lib_HV.a", L"D:\\libs\\"},
      {L"D:\\libs\\noext", L"_HV.a", L"D:\\libs\\noext_HV.a", L"D:\\libs\\"},
      {L"D:\\libs\\a.b\\noext", L"_HV.a", L"D:\\libs\\a.b\\noext_HV.a", L"D:\\libs\\a.b\\"},
      // '/' separates folders as well
      {L"D:/libs.x/noext", L"_HV.a", L"D:/libs.x/noext_HV.a", L"D:/libs.x/"},
      {L"D:/libs/z.dll", L"_HV.a", L"D:/libs/z_HV.a", L"D:/libs/"},
      {L"D:zlib1.dll", L"_HV.a", L"D:zlib1_HV.a", L"D:"},
      {L"D:.hidden", L"_HV.a", L"D:_HV.a", L"D:"},
      {L"zlib1.dll", L"_HV.a", L"zlib1_HV.a", L""},
      {L"", L"_HV.a", L"_HV.a", L""},
      {L"D:\\out\\x.dll", L"_HV.a", L"D:\\out\\x_HV.a", L"D:\\out\\"},
  };
  for (const Case &c : cases) {
    std::wstring output = OutputName(c.input, c.suffix);
    EXPECT_EQ(c.output, output) << c.input;
    // The folder keeps its closing separator and is empty for a bare name, so folder plus file
    // name gives the path again.
    EXPECT_EQ(c.folder, FolderPart(output)) << c.input;
  }
}

// The file names come after "--" for the tool that takes it, whatever
// they look like; the other tool gets them as names that cannot be options.
TEST(Naming, CommandLine) {
  EXPECT_EQ(L"arcstub.exe -f -p -- \"D:\\libs\\zlib1_HV.a\" \"D:\\libs\\zlib1.dll\"",
            CommandLine(ToolForPage(1), L" -f -p", L"D:\\libs\\zlib1_HV.a", L"D:\\libs\\zlib1.dll"));
  EXPECT_EQ(L"dllport32.exe -a -c \"D:\\libs\\zlib1_HV.lib\" \"D:\\libs\\zlib1.dll\"",
            CommandLine(ToolForPage(0), L" -a -c", L"D:\\libs\\zlib1_HV.lib", L"D:\\libs\\zlib1.dll"));
  // Empty option text leaves exactly one blank before "--".
  EXPECT_EQ(L"arcstub.exe -- \"o_HV.a\" \"o.dll\"", CommandLine(ToolForPage(1), L"", L"o_HV.a", L"o.dll"));
  EXPECT_EQ(L"arcstub.exe -- \"-x_HV.a\" \"-x.dll\"", CommandLine(ToolForPage(1), L"", L"-x_HV.a", L"-x.dll"));
}

TEST(Naming, NamesThatCannotBeOptions) {
  struct Case {
    // win32 is the name as page 0's tool receives it. Only the start is rewritten: a leading '-'
    // gets ".\" in front, and leading slashes turn into backslashes, while later ones stay, as in
    // "\\server/share/x.dll".
    const wchar_t *name, *win32, *output;
  } cases[] = {
      {L"-x.dll", L".\\-x.dll", L".\\-x_HV.lib"},
      {L"--", L".\\--", L".\\--_HV.lib"},
      {L"-", L".\\-", L".\\-_HV.lib"},
      {L"/x.dll", L"\\x.dll", L"\\x_HV.lib"},
      {L"//server/share/x.dll", L"\\\\server/share/x.dll", L"\\\\server/share/x_HV.lib"},
      {L"D:\\libs\\-x.dll", L"D:\\libs\\-x.dll", L"D:\\libs\\-x_HV.lib"},
      {L"x-.dll", L"x-.dll", L"x-_HV.lib"},
      {L"dir/-x.dll", L"dir/-x.dll", L"dir/-x_HV.lib"},
      {L"", L"", L"_HV.lib"},
  };
  for (const Case &c : cases) {
    std::wstring name = NameForTool(ToolForPage(0), c.name);
    EXPECT_EQ(c.win32, name) << c.name;
    // The output name is built from the rewritten name, so it is protected too: "-x.dll" becomes
    // ".\-x.dll", then ".\-x_HV.lib".
    EXPECT_EQ(c.output, OutputName(name, ToolForPage(0).suffix)) << c.name;
    // Page 1's tool gets each name unchanged, since "--" already precedes it.
    EXPECT_EQ(c.name, NameForTool(ToolForPage(1), c.name)) << c.name;
  }
}
