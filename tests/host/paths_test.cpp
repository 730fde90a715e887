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
}

}  // namespace
