// Key layouts derived from a dictionary's lengths and from a header's key
// offset and key type: every field of the ones a file can have, and the
// refusals of the ones it cannot.
#include <gtest/gtest.h>

#include <tuple>

#include "record/key_layout.h"

namespace {

using vv::KeyLayout;

// keyType, keyOrder, keyOffset, keyLength, classIdOffset, classIdLength, objIdOffset, objIdLength
auto fields(const KeyLayout& l) {
    // Puts the eight fields into one tuple so that a single EXPECT_EQ compares them all. A field
    // left out here would go unchecked in each test that relies on it.
    return std::make_tuple(l.keyType, l.keyOrder, l.keyOffset, l.keyLength, l.classIdOffset, l.classIdLength,
                           l.objIdOffset, l.objIdLength);
}

// Builds an expected layout from plain numbers. The class identifier starts at 2, behind the two
// length bytes, and the object identifier follows it directly: a class length of 4 puts the object
// at 6. The key fields are taken as given, not derived, so they stay an independent statement of
// the result.
KeyLayout layout(int keyType, int keyOrder, int keyOffset, int keyLength, int classIdLength, int objIdLength) {
    KeyLayout l{};
    l.keyType = static_cast<std::int16_t>(keyType);
    l.keyOrder = static_cast<std::int16_t>(keyOrder);
    l.keyOffset = static_cast<std::int16_t>(keyOffset);
    l.keyLength = static_cast<std::int16_t>(keyLength);
    l.classIdOffset = 2;
    l.classIdLength = static_cast<std::int16_t>(classIdLength);
    l.objIdOffset = static_cast<std::int16_t>(2 + classIdLength);
    l.objIdLength = static_cast<std::int16_t>(objIdLength);
    return l;
}

// With order 1 the key spans both identifiers from offset 2, so 4 and 6 give 10 bytes. With order
// 2 it is the object alone, at 2 + 4 = 6. A text layout's key type comes back as its key length,
// whatever non-negative value went in; -4 stays and forces a four-byte object.
TEST(KeyLayout, FromLengths) {
    struct Case {
        const char* what;
        int keyType, keyOrder, classIdLength, objIdLength;
        KeyLayout want;
    } cases[] = {
        {"class then object", 0, 1, 4, 6, layout(10, 1, 2, 10, 4, 6)},
        {"object alone", 0, 2, 4, 6, layout(6, 2, 6, 6, 4, 6)},
        {"another order is order 2", 0, 7, 4, 6, layout(6, 2, 6, 6, 4, 6)},
        {"a positive key type is the key length", 33, 1, 2, 10, layout(12, 1, 2, 12, 2, 10)},
        {"numeric: order 2, four bytes", -4, 1, 4, 0, layout(-4, 2, 6, 4, 4, 4)},
        {"numeric without a class", -4, 2, 0, 9, layout(-4, 2, 2, 4, 0, 4)},
        {"no class identifier", 0, 1, 0, 10, layout(10, 1, 2, 10, 0, 10)},
        {"the longest key", 0, 1, 4, 46, layout(50, 1, 2, 50, 4, 46)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KeyLayout got{};
        ASSERT_TRUE(vv::layoutFromLengths(static_cast<std::int16_t>(c.keyType), static_cast<std::int16_t>(c.keyOrder),
                                          static_cast<std::int16_t>(c.classIdLength),
                                          static_cast<std::int16_t>(c.objIdLength), &got));
        EXPECT_EQ(fields(got), fields(c.want));
        // The head is computed from the resulting lengths, not the given ones: the numeric row
        // without a class passes 9 but must give 2 + 0 + 4 = 6.
        EXPECT_EQ(vv::recordHeadOf(got), 2 + c.want.classIdLength + c.want.objIdLength);
    }
}

// The limits are pinned from the far side: a total of 50 passes in the test above, and 4 + 47 = 51
// fails here. The last row shows that the numeric type does not escape the limit, although its
// object would be cut to four bytes.
TEST(KeyLayout, FromLengthsRefusesWhatNoFileCanHave) {
    struct Case {
        const char* what;
        int keyType, keyOrder, classIdLength, objIdLength;
    } cases[] = {
        {"class identifier of 5", 0, 1, 5, 6},
        {"identifiers of 51", 0, 1, 4, 47},
        {"negative class length", 0, 1, -1, 6},
        {"negative object length", 0, 1, 4, -1},
        {"negative key type other than -4", -3, 1, 4, 6},
        {"key of no bytes", 0, 2, 4, 0},
        {"numeric: the given length still counts", -4, 2, 4, 47},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KeyLayout got{};
        EXPECT_FALSE(vv::layoutFromLengths(static_cast<std::int16_t>(c.keyType),
                                           static_cast<std::int16_t>(c.keyOrder),
                                           static_cast<std::int16_t>(c.classIdLength),
                                           static_cast<std::int16_t>(c.objIdLength), &got));
    }
}

TEST(KeyLayout, FromHeader) {
    const KeyLayout classObj = layout(10, 1, 2, 10, 4, 6);
    const KeyLayout numeric = layout(-4, 2, 6, 4, 4, 4);
    // Without a class the object starts at 2, exactly where a key over both identifiers starts.
    // The offset cannot tell the orders apart, so the order has to come from the expected layout.
    const KeyLayout noClass2 = layout(10, 2, 2, 10, 0, 10);
    struct Case {
        const char* what;
        KeyLayout expected;
        int keyOffset, keyType;
        // False means the header must be refused; the row's want is then empty and is not
        // compared.
        bool sound;
        KeyLayout want;
    } cases[] = {
        {"as expected", classObj, 2, 10, true, classObj},
        {"the key offset tells order 2", classObj, 6, 6, true, layout(6, 2, 6, 6, 4, 6)},
        {"numeric", numeric, 6, -4, true, numeric},
        {"no class: the expected order stays", noClass2, 2, 10, true, noClass2},
        {"key shorter than the identifiers", classObj, 2, 6, false, {}},
        {"key offset inside the class", classObj, 4, 8, false, {}},
        {"numeric over a text identifier", classObj, 6, -4, false, {}},
        {"numeric key at offset 2", numeric, 2, -4, false, {}},
        {"key type 0", classObj, 2, 0, false, {}},
        {"key type 51", classObj, 2, 51, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KeyLayout got{};
        ASSERT_EQ(vv::layoutFromHeader(static_cast<std::int16_t>(c.keyOffset), static_cast<std::int16_t>(c.keyType),
                                       c.expected, &got),
                  c.sound);
        if (c.sound) {
            EXPECT_EQ(fields(got), fields(c.want));
        }
    }
}

}  // namespace
