// A database written as a stream and read back as a new database holds the
// same records, attachments, key order and user types, for each kind of key.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dictionary/dictionary.h"
#include "stream/stream_db.h"
#include "stream/stream_testing.h"

using namespace vvtest;

namespace {

class RoundTripTest : public StreamTest, public ::testing::WithParamInterface<KeyLayout> {};

// 300 records saved out of order over many pages; every 7th has an
// attachment, one of them longer than a page.
void fill(TestDb& db) {
    db.registerUserType();
    for (int k = 0; k < 300; ++k) {
        int i = (k * 37) % 300;
        std::string a;
        if (i % 7 == 0) a = attachmentOf(i, i == 140 ? 3000 : 10 + static_cast<std::size_t>(i));
        db.save(i, a, i % 2 ? "CL" : "AB");
    }
}

TEST_P(RoundTripTest, ReadBackEqualsTheOriginal) {
    TestDb db(GetParam());
    ASSERT_GE(db.h, 0);
    fill(db);
    std::vector<Stored> original = contents(db.h);
    ASSERT_EQ(original.size(), 300u);
    std::vector<std::uint8_t> stream = streamBuf(db.h);

    std::int16_t copy = readBuf(stream);
    ASSERT_GE(copy, 0);
    EXPECT_EQ(zngetnrecs(copy), 300);
    EXPECT_EQ(zngetIDtype(copy), zngetIDtype(db.h));
    EXPECT_EQ(contents(copy), original);
    // Nothing lost or reordered on the way: the copy streams to the same bytes.
    EXPECT_EQ(streamBuf(copy), stream);

    // The new dictionary knows the user types and nothing else.
    std::int16_t dict = zngetddz(copy);
    EXPECT_EQ(ddz_datatypesize(dict, kUserAtt), 12);
    const auto* d = static_cast<const vv::Dictionary*>(ddz_getdbptr(dict));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->userTypeCount, 1);
    EXPECT_EQ(d->attributeCount, 0);
    EXPECT_EQ(d->classCount, 0);
    znreleasefile(copy);

    // The same through a stream file.
    ASSERT_EQ(znwritestream(db.h, dir.file("s.str").c_str()), 0);
    copy = znreadstream(dir.file("s.str").c_str());
    ASSERT_GE(copy, 0);
    EXPECT_EQ(contents(copy), original);
    znreleasefile(copy);
    EXPECT_TRUE(notices.texts.empty());
}

INSTANTIATE_TEST_SUITE_P(Keys, RoundTripTest,
                         ::testing::Values(KeyLayout{1024, 12, 1, 4, 8, "ClassThenObject"},
                                           KeyLayout{1024, 6, 2, 3, 6, "ObjectAlone"},
                                           KeyLayout{1024, -4, 2, 4, 4, "Numeric"}),
                         [](const auto& tp) { return std::string(tp.param.name); });

TEST_F(StreamTest, EmptyStreamGivesAnEmptyDatabase) {
    Bytes b = streamHeader(2048, 10, 1, 2, 8);
    b.s16(9999).s32(0);
    ASSERT_EQ(b.size(), 38u);
    std::int16_t h = znreadstreambuf(b.v.data(), 38);
    ASSERT_GE(h, 0);
    EXPECT_EQ(zngetnrecs(h), 0);
    EXPECT_EQ(znfirstrec(h), nullptr);
    EXPECT_EQ(zngetIDtype(h), ZN_IDTYPE_TEXT);
    char name[ZN_FILENAME_SIZE];
    ASSERT_EQ(zngetfilename(h, name), 0);
    EXPECT_STREQ(name, ZN_VIRTUAL_FILE_NAME);
    // It is a working database.
    void* r = zncreaterec(h, "XY", "1");
    EXPECT_EQ(znsaverec(h, r), 0);
    znreleaserec(r);
    EXPECT_EQ(zngetnrecs(h), 1);
    EXPECT_EQ(znreleasefile(h), 0);
}

// The one large case: 200,000 records through a memory stream.
TEST_F(StreamTest, TwoHundredThousandRecordsRoundTrip) {
    constexpr int kCount = 200000;
    TestDb db(KeyLayout{4096, 12, 1, 4, 8, "large"});
    ASSERT_GE(db.h, 0);
    for (int i = 0; i < kCount; ++i) db.save(i, i % 1000 == 0 ? attachmentOf(i, 100) : "");
    ASSERT_EQ(zngetnrecs(db.h), kCount);

    zn_long len = 0;
    void* stream = zncreatestreambuf(db.h, &len);
    ASSERT_NE(stream, nullptr);
    std::int16_t copy = znreadstreambuf(stream, len);
    znreleasestreambuf(stream);
    ASSERT_GE(copy, 0);
    EXPECT_EQ(zngetnrecs(copy), kCount);

    int n = 0;
    int attachments = 0;
    void* a = znfirstrec(db.h);
    void* b = znfirstrec(copy);
    while (a && b) {
        ASSERT_EQ(znequalrecs(a, b), 1) << "record " << n;
        ASSERT_EQ(zngetahmlen(copy, b), zngetahmlen(db.h, a)) << "record " << n;
        attachments += zngetahmlen(copy, b) == 100;
        ++n;
        void* na = znnextrec(db.h, nullptr);
        void* nb = znnextrec(copy, nullptr);
        znreleaserec(a);
        znreleaserec(b);
        a = na;
        b = nb;
    }
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(b, nullptr);
    znreleaserec(a);
    znreleaserec(b);
    EXPECT_EQ(n, kCount);
    EXPECT_EQ(attachments, kCount / 1000);
    znreleasefile(copy);
}

}  // namespace
