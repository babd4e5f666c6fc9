// The file-name rules of the "XXXXXXXX.XXX" fields: what a field text becomes as a file name.
#include <gtest/gtest.h>

#include <string>

#include "app/app.h"

namespace {

// A field text as the field leaves it: the 12 positions, then blanks to 79 characters.
std::string field(const char* twelve) {
    std::string s(twelve);
    s.resize(79, ' ');
    return s;
}

struct NameCase {
    const char* text;  // the field's 12 positions
    PicNameStatus status;
    const char* name;  // the file name, or the text as typed for an invalid one
};

const NameCase NAME_CASES[] = {
    {"JBAR    .PIC", PIC_NAME_OK, "JBAR.PIC"},
    {"JBAR.PIC.   ", PIC_NAME_OK, "JBAR.PIC"},  // typed straight through
    {"ABCDEFGH.XYZ", PIC_NAME_OK, "ABCDEFGH.XYZ"},
    {"JBAR    .   ", PIC_NAME_OK, "JBAR"},
    {"  JBAR  .PIC", PIC_NAME_OK, "JBAR.PIC"},  // leading blanks are only padding
    {"JBAR    . P ", PIC_NAME_OK, "JBAR.P"},
    {"AB.     .PIC", PIC_NAME_OK, "AB.PIC"},  // '.' typed, extension in its own positions
    {"AB.C    .   ", PIC_NAME_OK, "AB.C"},
    {"A-B_1$~!.#@&", PIC_NAME_OK, "A-B_1$~!.#@&"},
    {"        .   ", PIC_NAME_NONE, ""},
    {"        .PIC", PIC_NAME_NONE, ""},  // nothing in the name part, whatever the extension
    {"            ", PIC_NAME_NONE, ""},
    {"AB CD   .PIC", PIC_NAME_INVALID, "AB CD.PIC"},
    {"ABCD    .P C", PIC_NAME_INVALID, "ABCD.P C"},
    {"LOWER.PI.C  ", PIC_NAME_OK, "LOWER.PIC"},  // typed straight through, over the '.'
    {"ABCDEFG..PIC", PIC_NAME_OK, "ABCDEFG.PIC"},
    {"AB.CD   .PIC", PIC_NAME_INVALID, "AB.CD.PIC"},  // extension CDPIC of five characters
    {"AB.CDEF .   ", PIC_NAME_INVALID, "AB.CDEF"},    // extension of four characters
    {"A.B.C   .   ", PIC_NAME_INVALID, "A.B.C"},
    {".PIC    .   ", PIC_NAME_INVALID, ".PIC"},  // no name before the '.'
    {"JBAR    ..  ", PIC_NAME_INVALID, "JBAR.."},
};

TEST(FileName, FieldTextBecomesName) {
    for (const NameCase& c : NAME_CASES) {
        std::string text = field(c.text);
        PicName got      = pic_name_parse(text.c_str());
        EXPECT_EQ(got.status, c.status) << "field \"" << c.text << "\"";
        EXPECT_EQ(got.name, c.name) << "field \"" << c.text << "\"";
    }
}

TEST(FileName, EveryCharacterDosCannotHoldMakesTheNameInvalid) {
    for (char bad : std::string("\"*+,/:;<=>?[\\]|")) {
        std::string text = field("AB CD   .PIC");
        text[2]          = bad;
        PicName got      = pic_name_parse(text.c_str());
        EXPECT_EQ(got.status, PIC_NAME_INVALID) << "character '" << bad << "' in the name";
        text     = field("ABCD    .P C");
        text[10] = bad;
        got      = pic_name_parse(text.c_str());
        EXPECT_EQ(got.status, PIC_NAME_INVALID) << "character '" << bad << "' in the extension";
    }
    for (char good : std::string("!#$%&'()-@^_`{}~0123456789AZ")) {
        std::string text = field("AB CD   .PIC");
        text[2]          = good;
        EXPECT_EQ(pic_name_parse(text.c_str()).status, PIC_NAME_OK) << "character '" << good << "'";
    }
}

TEST(FileName, ShortTextCountsAsBlank) {
    EXPECT_EQ(pic_name_parse("AB").status, PIC_NAME_OK);
    EXPECT_EQ(pic_name_parse("AB").name, "AB");
    EXPECT_EQ(pic_name_parse("").status, PIC_NAME_NONE);
}

}  // namespace
