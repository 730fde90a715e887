// Path operations and UTF conversion.
#include <gtest/gtest.h>

#include "libqri18n/path.hpp"
#include "libqri18n/utf.hpp"

namespace {

TEST(Paths, NativeFormCollapsesSeparatorsAndDotComponents) {
  const struct {
    std::u16string in, out;
  } cases[] = {{u"/data//img/./a.tif", u"/data/img/a.tif"},
               {u"rel/./a.tif", u"rel/a.tif"},
               {u"/", u"/"},
               {u"./", u"."},
               {u"a/b/", u"a/b"},
               {u"back\\slash.tif", u"back\\slash.tif"},  // a legal file-name character on POSIX
               {u"", u""}};
  for (const auto& c : cases) EXPECT_EQ(make_native_form(c.in, false), c.out);
}

// A path already in native form is handed back as it is, without being rebuilt: the form of every
// spelling is its own form, and a path the fast way keeps is what the full way gives.
TEST(Paths, NativeFormOfANativeFormIsItself) {
  setenv("HOME", "/home/someone", 1);
  const std::u16string paths[] = {u"",
                                  u".",
                                  u"/",
                                  u"//",
                                  u"/.",
                                  u"./",
                                  u"./a",
                                  u"a/.",
                                  u"a//b",
                                  u"/a/b/",
                                  u"a",
                                  u"/a",
                                  u"a/b.tif",
                                  u".hidden",
                                  u"..",
                                  u"a/../b",
                                  u"/.../x",
                                  u"~",
                                  u"~/",
                                  u"~/x",
                                  u"~x/y",
                                  u"x/~",
                                  u"\u00e9/\U0001F600.tif"};
  for (const auto& p : paths) {
    for (const bool home : {false, true}) {
      const std::u16string once = make_native_form(p, home);
      EXPECT_EQ(make_native_form(once, false), once) << qri18n::toUtf8(p);
    }
  }
  EXPECT_EQ(make_native_form(u"..", false), u"..");
  EXPECT_EQ(make_native_form(u"a/../b", false), u"a/../b");  // ".." is the platform's to resolve
}

TEST(Paths, NativeFormResolvesHomeOnlyWhenAsked) {
  setenv("HOME", "/home/someone", 1);
  EXPECT_EQ(make_native_form(u"~/x.tif", true), u"/home/someone/x.tif");
  EXPECT_EQ(make_native_form(u"~/x.tif", false), u"~/x.tif");
  EXPECT_EQ(make_native_form(u"~other/x.tif", true), u"~other/x.tif");
}

TEST(Paths, FileNameIsTheLastComponent) {
  EXPECT_EQ(extract_filename(u"/a/b/c.tif"), u"c.tif");
  EXPECT_EQ(extract_filename(u"c.tif"), u"c.tif");
  EXPECT_EQ(extract_filename(u"/a/b/"), u"");
  EXPECT_EQ(make_native_access_form(u"/tmp/\u00e9.tif"), std::filesystem::path("/tmp/\xc3\xa9.tif"));
}

TEST(Utf, RoundTripsAndReplacesIllFormedInput) {
  const std::u16string text = u"a\u00e9\u4e2d\U0001F600";
  EXPECT_EQ(qri18n::toUtf16(qri18n::toUtf8(text)), text);
  EXPECT_EQ(qri18n::toUtf8(std::u16string(1, char16_t(0xD800))), "\xef\xbf\xbd");  // lone surrogate
  EXPECT_EQ(qri18n::toUtf16("\xff"), u"\ufffd");
  EXPECT_EQ(qri18n::toUtf16("\xc0\xaf"), u"\ufffd");  // overlong
  // ASCII text, taken unit by unit, and ASCII before and after other text.
  EXPECT_EQ(qri18n::toUtf8(u"/tmp/a.tif"), "/tmp/a.tif");
  EXPECT_EQ(qri18n::toUtf16("/tmp/a.tif"), u"/tmp/a.tif");
  EXPECT_EQ(qri18n::toNative(u"/tmp/a.tif"), std::optional<std::string>("/tmp/a.tif"));
  EXPECT_EQ(qri18n::fromNative("/tmp/a.tif"), u"/tmp/a.tif");
  EXPECT_EQ(qri18n::toNative(u"a\u00e9b"), std::optional<std::string>("a\xc3\xa9"
                                                                      "b"));
  EXPECT_EQ(qri18n::fromNative("a\xffz"), u"a\xdcffz");
  EXPECT_EQ(qri18n::toNative(std::u16string(u"a") + char16_t(0xD800)), std::nullopt);
  EXPECT_EQ(qri18n::toNative(std::u16string(1, u'\0')), std::optional<std::string>(std::string(1, '\0')));
}

TEST(Utf, TellsWellFormedTextFromTextThatWouldBeChanged) {
  const struct {
    std::string utf8;
    bool ok;
  } narrow[] = {{"", true},
                {"plain", true},
                {"caf\xC3\xA9", true},
                {"\xEF\xBF\xBD", true},
                {"\xF0\x9F\x98\x80", true},
                {"\xFF", false},
                {"caf\xE9", false},
                {"\xC3", false},
                {"\xC0\xAF", false},
                {"\xED\xA0\x80", false},
                {"\xF4\x90\x80\x80", false}};
  for (const auto& c : narrow) EXPECT_EQ(qri18n::isWellFormedUtf8(c.utf8), c.ok) << c.utf8;
  const struct {
    std::u16string utf16;
    bool ok;
  } wide[] = {{u"", true},
              {u"\xFFFD", true},
              {u"\xD83D\xDE00", true},
              {u"a\xD800", false},
              {u"\xDC00"
               u"a",
               false},
              {u"\xDE00\xD83D", false}};
  for (const auto& c : wide) EXPECT_EQ(qri18n::isWellFormedUtf16(c.utf16), c.ok);
}

TEST(Paths, APathThatWouldNameAnotherFileIsRefused) {
  for (const std::u16string& bad : {std::u16string(u"a\xD800.tif"), std::u16string(u"a.tif\0.txt", 9)}) {
    EXPECT_NE(native_path_problem(bad), nullptr);
    EXPECT_THROW(make_native_access_form(bad), std::invalid_argument);
  }
  EXPECT_EQ(native_path_problem(u"/data/caf\xE9.tif"), nullptr);
  EXPECT_EQ(make_native_access_form(u"/data/caf\xE9.tif"), std::filesystem::path("/data/caf\xC3\xA9.tif"));
}

// Names that are not UTF-8 travel as Python's file-system encoding has them: each byte outside
// a well-formed sequence as U+DC00 + byte, and back to the same bytes.
TEST(Paths, BytesThatAreNotUtf8TravelEscapedAndComeBackExactly) {
  const struct {
    std::string bytes;
    std::u16string text;
  } escaped[] = {
      {"plain.tif", u"plain.tif"},
      {"caf\xC3\xA9", u"caf\xE9"},
      {"\xFF.tif", u"\xDCFF.tif"},
      {"\xC3(", u"\xDCC3("},                            // a lead byte without its continuation
      {"\xED\xA0\x80", u"\xDCED\xDCA0\xDC80"},          // a surrogate spelt in UTF-8
      {"\xF0\x9F\x98\x80\x80", u"\xD83D\xDE00\xDC80"},  // a stray continuation after a whole one
      {"\xEF\xBF\xBD", u"\xFFFD"},                      // U+FFFD itself stays text
  };
  for (const auto& c : escaped) {
    EXPECT_EQ(qri18n::fromNative(c.bytes), c.text) << c.bytes;
    EXPECT_EQ(qri18n::toNative(c.text), c.bytes) << c.bytes;
    EXPECT_EQ(make_native_access_form(c.text), std::filesystem::path(c.bytes));
  }
  // A lone surrogate that no byte stands for, and escaped bytes that would read back as other text.
  for (const std::u16string& bad : {std::u16string(u"\xDC41"), std::u16string(u"a\xD800"),
                                    std::u16string(u"\xDCC3\xDCA9"), std::u16string(u"\xDBFF")}) {
    EXPECT_FALSE(qri18n::toNative(bad));
    EXPECT_NE(native_path_problem(bad), nullptr);
  }
}

}  // namespace
