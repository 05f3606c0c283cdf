// Opening a data file in a mode, acquiring and releasing it for one call,
// and headers that cannot be trusted.
#include <gtest/gtest.h>

#include "storage/access.h"
#include "storage/header.h"
#include "storage_fixture.h"

using namespace vv;
using vvtest::Bytes;
using vvtest::Header;

namespace {

// Each test writes its pages to a.dat and works through a FileControl set up on that path. The
// handle and the file are built separately, so a test can make them disagree or rewrite the file
// under a handle that already exists.
class AccessTest : public vvtest::StorageTest {
protected:
    // Writes the pages first and then makes the handle. The layout describes only the handle; the
    // pages carry their own header.
    FileControl* fileWith(const std::vector<Bytes>& pages, const vvtest::Layout& l = {}) {
        vvtest::writePages(dir.file("a.dat"), pages);
        return setUp(l, path());
    }
    std::wstring path() const { return dir.wfile("a.dat"); }
    // Probes with a second OS handle, for update or for reading only. Any failed opening counts as
    // locked, so the file must exist for the answer to mean something. The probe is closed at
    // once, or it would itself stand in the way of later openings.
    bool lockedAgainst(bool update) {
        plat::FileHandle h = plat::openExisting(path().c_str(), update, 1);
        if (h == plat::kInvalidFile) return true;
        plat::closeFile(h);
        return false;
    }
};

TEST_F(AccessTest, OpeningReadsTheHeaderImageAndTheRoot) {
    Header h;
    h.records = 7;
    h.updateVersion = 0xDEADBEEF;
    h.userVersion = 0x01020304;
    FileControl* fc = fileWith(vvtest::emptyFile(h));
    ASSERT_NE(fc, nullptr);
    slotsOf(fc)[1].pageNo = 2;  // left from an earlier opening
    slotsOf(fc)[4].pageNo = 3;
    fc->nextDataSlot = 5;

    ASSERT_EQ(openWithMode(fc, kModeUpdate), 0);
    EXPECT_TRUE(fc->diskFileOpen);
    EXPECT_EQ(fc->openMode, kModeUpdate);
    EXPECT_EQ(fc->formatVersion, 103);
    EXPECT_EQ(fc->userVersionId, 0x01020304u);
    EXPECT_EQ(fc->pageCount, 4);
    EXPECT_EQ(fc->rootPage, 1);
    EXPECT_EQ(fc->freePageHead, -1);
    EXPECT_EQ(fc->recordCount, 7);
    EXPECT_EQ(fc->updateVersion, 0xDEADBEEFu);
    EXPECT_EQ(slotsOf(fc)[0].pageNo, 1);
    // The page numbers 2 and 3 planted above must be gone: a slot that kept its old number could
    // pass off a page cached before this opening as the file's present content.
    for (int i = 1; i < fc->slotCount; ++i) EXPECT_EQ(slotsOf(fc)[i].pageNo, 0) << i;
    EXPECT_EQ(fc->nextIndexSlot, 1);
    EXPECT_EQ(fc->nextDataSlot, fc->firstDataSlot);
    EXPECT_TRUE(lockedAgainst(false));

    EXPECT_EQ(closeDataFile(fc), 0);
    EXPECT_FALSE(fc->diskFileOpen);
    EXPECT_FALSE(lockedAgainst(true));

    // Every opening reads the header again: another process may have
    // changed it in between.
    h.records = 8;
    // The file can be rewritten here because the handle has just closed it. The handle still holds
    // the count 7, so reading 8 below proves that the header came from disk again.
    vvtest::writePages(dir.file("a.dat"), vvtest::emptyFile(h));
    ASSERT_EQ(openWithMode(fc, kModeRead), 0);
    EXPECT_EQ(fc->recordCount, 8);
    EXPECT_FALSE(lockedAgainst(false));  // readers share
    EXPECT_TRUE(lockedAgainst(true));
    EXPECT_EQ(closeDataFile(fc), 0);
}

// Each case spoils one thing in a sound file of four pages and names the code the opening must
// return. Page 0 is the header, page 1 the root and page 3 a data page, so with pageCount 4 a root
// of 0 or 4 is out of range, while a root of 3 is in range but of the wrong kind.
TEST_F(AccessTest, DamagedHeadersAreRefusedAndLeaveTheHandleAsItWas) {
    struct Case {
        const char* what;
        void (*change)(Header&, std::vector<Bytes>&);
        std::int16_t code;
    };
    const Case cases[] = {
        {"newer format", [](Header& h, auto&) { h.version = 104; }, ZN_E_NOT_COMPATIBLE},
        {"other user version", [](Header& h, auto&) { h.userVersion = 5; }, ZN_E_USER_VERSION},
        {"page size too small", [](Header& h, auto&) { h.pageSize = 256; }, ZN_E_BAD_DATAFILE},
        {"negative page size", [](Header& h, auto&) { h.pageSize = -512; }, ZN_E_BAD_DATAFILE},
        {"key type too long", [](Header& h, auto&) { h.keyType = 51; }, ZN_E_BAD_DATAFILE},
        {"negative key type", [](Header& h, auto&) { h.keyType = -3; }, ZN_E_BAD_DATAFILE},
        {"key length of another layout", [](Header& h, auto&) { h.keyType = 7; }, ZN_E_BAD_DATAFILE},
        {"key offset of no layout", [](Header& h, auto&) { h.keyOffset = 3; }, ZN_E_BAD_DATAFILE},
        {"numeric key at the wrong offset", [](Header& h, auto&) { h.keyType = -4; }, ZN_E_BAD_DATAFILE},
        {"fewer than four pages", [](Header& h, auto&) { h.pageCount = 3; }, ZN_E_BAD_DATAFILE},
        {"more pages than the file has", [](Header& h, auto&) { h.pageCount = 5; }, ZN_E_BAD_DATAFILE},
        {"negative page count", [](Header& h, auto&) { h.pageCount = -4; }, ZN_E_BAD_DATAFILE},
        {"root page 0", [](Header& h, auto&) { h.rootPage = 0; }, ZN_E_BAD_DATAFILE},
        {"root page past the end", [](Header& h, auto&) { h.rootPage = 4; }, ZN_E_BAD_DATAFILE},
        {"root page is a data page", [](Header& h, auto&) { h.rootPage = 3; }, ZN_E_BAD_DATAFILE},
        {"root page empty", [](Header&, std::vector<Bytes>& p) { p[1] = vvtest::Tree{}.indexPage({}); },
         ZN_E_BAD_DATAFILE},
        {"short file", [](Header&, std::vector<Bytes>& p) { p = {Bytes(10, 0)}; }, ZN_E_IO},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Header h;
        h.userVersion = 9;
        std::vector<Bytes> pages = vvtest::emptyFile(h);
        c.change(h, pages);
        // Header changes reach the file only through this line. The short file has a single page
        // of 10 bytes, which must stay as it is for the read to fail.
        if (pages.size() == 4) pages[0] = h.bytes();
        vvtest::Layout l;
        // Handle and header agree on user version 9, so only the case that changes the header to 5
        // meets a version conflict.
        l.userVersion = 9;
        FileControl* fc = fileWith(pages, l);
        ASSERT_NE(fc, nullptr);
        // Known values to compare with afterwards: a count of 3, 5 or -4 taken over from a refused
        // header would show up against this 4.
        fc->pageCount = 4;
        fc->rootPage = 1;
        const std::int16_t pageSize = fc->pageSize, keyType = fc->keyType;
        const std::uint32_t userVersion = fc->userVersionId;
        notices.clear();

        EXPECT_EQ(openWithMode(fc, kModeUpdate), c.code);
        EXPECT_EQ(fc->lastError, c.code);
        EXPECT_FALSE(fc->diskFileOpen);
        // Even an update opening gets through, so the failed attempt has closed its OS handle and
        // dropped its lock.
        EXPECT_FALSE(lockedAgainst(true));
        // A refused header never replaced the image.
        EXPECT_EQ(fc->pageSize, pageSize);
        EXPECT_EQ(fc->pageCount, 4);
        EXPECT_EQ(fc->keyType, keyType);
        EXPECT_EQ(fc->userVersionId, userVersion);
        // The buffers must still match the handle's page size, or a later page read could overrun
        // them.
        EXPECT_EQ(fc->slotPageSize, fc->pageSize);
        // A failed read is only returned as a code; a header that was read and refused also shows
        // exactly one notice, with the path on its second line.
        if (c.code == ZN_E_IO) {
            EXPECT_TRUE(notices.texts.empty());
        } else {
            ASSERT_EQ(notices.texts.size(), 1u);
            std::wstring msg = c.code == ZN_E_NOT_COMPATIBLE ? L"File is not Vedaz compatible"
                               : c.code == ZN_E_USER_VERSION ? L"User version number conflict"
                                                             : L"Erroneous datafile";
            EXPECT_EQ(notices.texts[0], msg + L"\r\n" + path());
        }
        // Clears away this round's handle before the next case sets up its own. The framework
        // calls TearDown once more after the test, so it has to bear being repeated.
        TearDown();
    }
}

TEST_F(AccessTest, TheFilesPageSizeReplacesTheHandlesAndItsBuffers) {
    Header h;
    h.pageSize = 1024;
    FileControl* fc = fileWith(vvtest::emptyFile(h));
    ASSERT_NE(fc, nullptr);
    ASSERT_EQ(fc->pageSize, 512);
    ASSERT_EQ(openWithMode(fc, kModeRead), 0);
    EXPECT_EQ(fc->pageSize, 1024);
    EXPECT_EQ(fc->slotPageSize, 1024);
    // The usable area follows the new page size: 1024 less 3 bytes.
    EXPECT_EQ(fc->dataAreaSize, 1021);
    EXPECT_EQ(fetchDataPage(fc, 3, -1), fc->firstDataSlot);
    EXPECT_EQ(closeDataFile(fc), 0);
}

// A result of 0 means that this call opened the file, 1 that there was nothing to open, and a
// negative one is an error. Only the caller that got 0 has to close the file again.
TEST_F(AccessTest, AcquireOpensOnlyWhatIsNotOpenInASuitableMode) {
    FileControl* mem = setUp(vvtest::Layout{}, L"");
    ASSERT_NE(mem, nullptr);
    EXPECT_EQ(acquireFile(mem, kModeUpdate), 1);

    FileControl* fc = fileWith(vvtest::emptyFile());
    ASSERT_NE(fc, nullptr);
    EXPECT_EQ(acquireFile(fc, kModeRead), 0);
    EXPECT_TRUE(fc->diskFileOpen);
    // A read opening is not upgraded to update; the request is refused and the file stays open for
    // reading, as the next call shows.
    EXPECT_EQ(acquireFile(fc, kModeUpdate), ZN_E_READ_ONLY);
    EXPECT_EQ(fc->lastError, ZN_E_READ_ONLY);
    EXPECT_EQ(acquireFile(fc, kModeRead), 1);
    EXPECT_EQ(fc->lastError, 0);
    releaseFile(fc, false);
    EXPECT_FALSE(fc->diskFileOpen);

    {
        // The block's end releases the file, and by then the changed page and header must be on
        // disk. The checks after it therefore read the file itself, not the handle.
        FileAccess a(fc, kModeUpdate);
        ASSERT_EQ(a.result(), 0);
        EXPECT_EQ(acquireFile(fc, kModeRead), 1);  // an update opening serves reads
        int s = fetchDataPage(fc, 3, -1);
        ASSERT_GE(s, 0);
        slotsOf(fc)[s].buffer[500] = 0x77;
        slotsOf(fc)[s].dirty = 1;
        fc->recordCount = 3;
        fc->headerDirty = 1;
        a.flushOnRelease();
    }
    EXPECT_FALSE(fc->diskFileOpen);
    Bytes file = vvtest::readFile(dir.file("a.dat"));
    // Page 3 starts at 3 * 512 = 1536, so the changed byte is at 2036 in the file. The record
    // count lies at offset 22 of the header page.
    EXPECT_EQ(file[3 * 512 + 500], 0x77);
    EXPECT_EQ(get32(file.data() + 22), 3);

    // A call inside a quick mode leaves the file open.
    ASSERT_EQ(openWithMode(fc, kModeUpdate), 0);
    {
        FileAccess a(fc, kModeRead);
        EXPECT_EQ(a.result(), 1);
    }
    EXPECT_TRUE(fc->diskFileOpen);
    {
        // Asking for a flush does not make this access the owner: the file was open before the
        // block, so it has to stay open after it.
        FileAccess a(fc, kModeUpdate);
        EXPECT_EQ(a.result(), 1);
        a.flushOnRelease();
    }
    EXPECT_TRUE(fc->diskFileOpen);
    EXPECT_EQ(closeDataFile(fc), 0);
}

TEST_F(AccessTest, AnUpdateOpeningShutsOutEveryOtherOpeningInTheProcess) {
    FileControl* a = fileWith(vvtest::emptyFile());
    // Only the first handle writes the file; the other two are set up on the same path, so all
    // three compete for one file.
    FileControl* b = setUp(vvtest::Layout{}, path());
    FileControl* c = setUp(vvtest::Layout{}, path());
    ASSERT_TRUE(a && b && c);
    ASSERT_EQ(openWithMode(a, kModeUpdate), 0);
    EXPECT_EQ(openWithMode(b, kModeRead), ZN_E_BUSY);
    EXPECT_EQ(b->lastError, ZN_E_BUSY);
    EXPECT_FALSE(b->diskFileOpen);
    EXPECT_TRUE(notices.texts.empty());  // -16 is returned, not shown
    EXPECT_EQ(closeDataFile(a), 0);
    EXPECT_EQ(openWithMode(b, kModeRead), 0);
    EXPECT_EQ(openWithMode(c, kModeRead), 0);
    // Two readers hold the file now, and an update opening needs it alone. The refusal must leave
    // nothing behind, since the same handle opens normally once both readers have closed.
    EXPECT_EQ(openWithMode(a, kModeUpdate), ZN_E_BUSY);
    EXPECT_EQ(closeDataFile(b), 0);
    EXPECT_EQ(closeDataFile(c), 0);
    EXPECT_EQ(openWithMode(a, kModeRead), 0);
    EXPECT_EQ(closeDataFile(a), 0);
}

}  // namespace
