// VIrozi and its data file: the object's states, opening and closing,
// names, counts, versions, locks and moving an object.
#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <functional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>

#include "classes/classes_testing.h"

namespace {

using Database = vvtest::ObjectsTest;

// The handle number getZn writes for the object. The result of getZn is not looked at: an object
// without a file gives -1, which no open file has, since handles start at 0.
short fh_(VIrozi& o) {
    short h = -1;
    o.getZn(h);
    return h;
}

// The code describes the latest call: the refused saveRec sets ZN_E_FILE_NOT_INIT, and the
// closeDatabase that follows sets it back to 0. A check of getLastError therefore has to come
// directly after the call it is about.
TEST_F(Database, NewObject) {
    EXPECT_EQ(db.getLastError(), 0);
    EXPECT_EQ(db.curRecPtr(), nullptr);
    EXPECT_EQ(db.curRecSize(), 0);
    EXPECT_FALSE(db.saveRec());
    EXPECT_EQ(db.getLastError(), ZN_E_FILE_NOT_INIT);
    EXPECT_TRUE(db.closeDatabase());  // nothing to close
    EXPECT_EQ(db.getLastError(), 0);
}

// Without a file every method that needs one fails with -15, and clears
// the outputs it promises to clear.
TEST_F(Database, WithoutFile) {
    // The outputs start with values that differ from the cleared ones, so that the checks after
    // the loop can tell a cleared output from an untouched one.
    zn_long count = 5;
    zn_ulong length = 5;
    short handle = 5;
    char name[8] = "x";
    CZnRec rec;
    CZnAttributeInfo info;
    struct Case {
        const char* name;
        // The lambdas capture by reference and share the outputs above, so what a call writes is
        // still there after the loop.
        std::function<bool()> call;
    } cases[] = {
        {"createFile", [&] { return db.createFile(); }},
        {"isFileOpen", [&] { return db.isFileOpen(); }},
        {"getFileName", [&] { return db.getFileName(name, sizeof name); }},
        {"lockForRead", [&] { return db.lockForRead(); }},
        {"lockForUpdate", [&] { return db.lockForUpdate(); }},
        {"endLock", [&] { return db.endLock(); }},
        {"getNmbOfRecs", [&] { return db.getNmbOfRecs(count); }},
        {"getUpdateVersionId", [&] { return db.getUpdateVersionId(count); }},
        {"setUpdateVersionId", [&] { return db.setUpdateVersionId(3); }},
        {"getDdzUpdateVersionId", [&] { return db.getDdzUpdateVersionId(count); }},
        {"existRec", [&] { return db.existRec("PERS", "A1"); }},
        {"fetchFirstRec", [&] { return db.fetchFirstRec(); }},
        {"fetchLastRec", [&] { return db.fetchLastRec(); }},
        {"fetchNextRec", [&] { return db.fetchNextRec(); }},
        {"fetchFirstMember", [&] { return db.fetchFirstMember("PERS"); }},
        {"fetchEqualRec", [&] { return db.fetchEqualRec("PERS", "A1"); }},
        {"fetchEqualOrNextRec", [&] { return db.fetchEqualOrNextRec("PERS", 1u); }},
        {"createRec", [&] { return db.createRec("PERS", "A1"); }},
        {"copyRecFrom", [&] { return db.copyRecFrom(rec); }},
        {"copyRecTo", [&] { return db.copyRecTo(rec); }},
        {"saveRec", [&] { return db.saveRec(); }},
        {"deleteRec", [&] { return db.deleteRec("PERS", "A1"); }},
        {"getId", [&] { return db.getId(name, name); }},
        {"getAttachmentLength", [&] { return db.getAttachmentLength(length); }},
        {"removeAttachment", [&] { return db.removeAttachment(); }},
        {"getAttributeInfo", [&] { return db.getAttributeInfo(info); }},
        {"getDdz", [&] { return db.getDdz(handle); }},
        {"getZn", [&] { return db.getZn(handle); }},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(c.call()) << c.name;
        EXPECT_EQ(db.getLastError(), ZN_E_FILE_NOT_INIT) << c.name;
    }
    EXPECT_EQ(count, 0);
    EXPECT_EQ(length, 0u);
    // A cleared handle is -1 and not 0, because 0 can be the handle of an open file.
    EXPECT_EQ(handle, -1);
    EXPECT_STREQ(name, "");
    // charsetId has no bool result. Without a file it gives 0, the same answer as for an attribute
    // without a character set of its own.
    EXPECT_EQ(db.charsetId(1500), 0);
}

// With a file but no current record, the methods that need one fail with
// -24.
TEST_F(Database, WithoutRecord) {
    // Without a name openNew gives a virtual file: there is an open file with a handle, but no
    // record is current yet.
    ASSERT_TRUE(openNew());
    char text[8];
    zn_ulong number = 0;
    zn_long length = 0;
    CZnRec rec;
    CZnAttributeInfo info;
    // Several of these methods also stand in the table of WithoutFile, where they give -15. With
    // neither file nor record it is the missing file that is reported, so the file is checked
    // before the record.
    struct Case {
        const char* name;
        std::function<bool()> call;
    } cases[] = {
        {"isRecMember", [&] { return db.isRecMember("PERS"); }},
        {"fetchNextRec", [&] { return db.fetchNextRec(); }},
        {"fetchPrevRec", [&] { return db.fetchPrevRec(); }},
        {"fetchNextMember", [&] { return db.fetchNextMember(); }},
        {"fetchPrevMember", [&] { return db.fetchPrevMember(); }},
        {"copyRecTo", [&] { return db.copyRecTo(rec); }},
        {"isRecEqualTo", [&] { return db.isRecEqualTo(rec); }},
        {"saveRec", [&] { return db.saveRec(); }},
        {"getId", [&] { return db.getId(text, text); }},
        {"getClassId", [&] { return db.getClassId(text); }},
        {"getObjId", [&] { return db.getObjId(text); }},
        {"setId", [&] { return db.setId("PERS", "A1"); }},
        {"setObjId", [&] { return db.setObjId(number); }},
        {"getAttachmentLength", [&] { return db.getAttachmentLength(number); }},
        {"getAttachment", [&] { return db.getAttachment(text, 8, length); }},
        {"setAttachment", [&] { return db.setAttachment("abc", 3); }},
        {"removeAttachment", [&] { return db.removeAttachment(); }},
        {"getAttributeInfo", [&] { return db.getAttributeInfo(info); }},
    };
    // None of the calls makes a record current, so each case meets the same state and the order of
    // the table does not matter.
    for (const Case& c : cases) {
        EXPECT_FALSE(c.call()) << c.name;
        EXPECT_EQ(db.getLastError(), ZN_E_RECORD_NOT_INIT) << c.name;
    }
}

TEST_F(Database, OpenCloseAndReopen) {
    // The count is static and covers the files of all objects, so the tests compare it with a
    // value taken at the start and not with a fixed number.
    const zn_long before = ZnEngine::countOfDatabases();
    // The first argument false asks for text object identifiers; openNew(true) makes a file with
    // numeric ones.
    ASSERT_TRUE(openNew(false, "people.dat"));
    EXPECT_EQ(db.getLastError(), 0);
    EXPECT_EQ(ZnEngine::countOfDatabases(), before + 1);
    EXPECT_EQ(ZnEngine::getFiletypeId(dir.file("people.dat").c_str()), ZnEngine::dataFile);
    ASSERT_TRUE(db.createRec("PERS", "A1"));
    ASSERT_TRUE(db.saveRec());

    EXPECT_TRUE(db.closeDatabase());
    // The current record goes with the file. Pointers taken from curRecPtr must not be used after
    // closing.
    EXPECT_EQ(db.curRecPtr(), nullptr);
    EXPECT_EQ(ZnEngine::countOfDatabases(), before);
    short handle = 0;
    EXPECT_FALSE(db.getZn(handle));

    // Without a dictionary path the dictionary comes from the file.
    ASSERT_TRUE(db.openDatabase("", dir.file("people.dat").c_str(), false));
    // A1 was saved before the close and is found after it, so the record really went to the file
    // on disk.
    EXPECT_TRUE(db.existRec("PERS", "A1"));
    // Opening another file closes this one first.
    ASSERT_TRUE(db.openDatabase(dir.wfile("text.ddz").c_str(), dir.wfile("people.dat").c_str(), false));
    // One file more than at the start, not two: the handle of the first opening was given up.
    EXPECT_EQ(ZnEngine::countOfDatabases(), before + 1);
    EXPECT_TRUE(db.existRec("PERS", "A1"));

    // A missing file without create: the error, and no file.
    EXPECT_FALSE(db.openDatabase(dir.textDict().c_str(), dir.file("missing.dat").c_str(), false));
    EXPECT_EQ(db.getLastError(), ZN_E_FILE_NOT_FOUND);
    // The failed open has already closed the file that was open before. The object is left without
    // any file, and a caller cannot go on with the old one.
    EXPECT_FALSE(db.getZn(handle));
    EXPECT_EQ(ZnEngine::countOfDatabases(), before);
}

TEST_F(Database, DestroyingClosesTheFile) {
    const zn_long before = ZnEngine::countOfDatabases();
    {
        // The inner block ends the life of the object before the last count is taken. The record
        // is left unsaved, so the destructor meets a current record as well as an open file.
        VIrozi o;
        ASSERT_TRUE(openNew(o, dir));
        ASSERT_TRUE(o.createRec("PERS", "A1"));
        EXPECT_EQ(ZnEngine::countOfDatabases(), before + 1);
    }
    EXPECT_EQ(ZnEngine::countOfDatabases(), before);
}

// An object can be moved: the file, record and pending bytes go along and
// are released once (ASan watches); it cannot be copied.
TEST_F(Database, MovingAnObject) {
    // These are checked while compiling. A copy would leave two objects that both release one
    // handle and one record.
    static_assert(!std::is_copy_constructible<VIrozi>::value, "no copies");
    static_assert(!std::is_copy_assignable<VIrozi>::value, "no copies");
    const zn_long before = ZnEngine::countOfDatabases();
    ASSERT_TRUE(openNew());
    ASSERT_TRUE(db.createRec("PERS", "A1"));
    ASSERT_TRUE(db.setAttachment("abc", 3));
    // Kept to show that a move hands over the same block of memory and does not make a new one.
    const unsigned char* rec = db.curRecPtr();

    VIrozi moved(std::move(db));
    EXPECT_EQ(moved.curRecPtr(), rec);
    // The object moved from is like a new one: no record, no file, and -15 from the methods that
    // need a file. It can still be called.
    EXPECT_EQ(db.curRecPtr(), nullptr);
    EXPECT_FALSE(db.fetchFirstRec());
    EXPECT_EQ(db.getLastError(), ZN_E_FILE_NOT_INIT);
    // The attachment was set before the move and not yet saved. Saving through the new owner
    // writes it, which the length of 3 below confirms.
    EXPECT_TRUE(moved.saveRec());
    zn_ulong length = 0;
    EXPECT_TRUE(moved.getAttachmentLength(length));
    EXPECT_EQ(length, 3u);

    // Assigning closes the target's own file first.
    VIrozi other;
    ASSERT_TRUE(openNew(other, dir));
    // Two files: the one that moved holds and the one other has just opened. The object db has
    // none any more.
    EXPECT_EQ(ZnEngine::countOfDatabases(), before + 2);
    other = std::move(moved);
    EXPECT_EQ(ZnEngine::countOfDatabases(), before + 1);
    // Still the block that createRec made, after a save and two moves: saving does not replace the
    // current record's memory.
    EXPECT_EQ(other.curRecPtr(), rec);
    EXPECT_TRUE(other.existRec("PERS", "A1"));
    // The reference stands for the same object, so this is a move onto itself. An assignment that
    // closed its target first without checking for this would close the very file it is about to
    // take.
    VIrozi& self = other;
    other = std::move(self);
    EXPECT_TRUE(other.existRec("PERS", "A1"));
}

TEST_F(Database, FileNameFitsOrGives41) {
    ASSERT_TRUE(openNew(false, "n.dat"));
    const std::string path = dir.file("n.dat");
    // The length without the terminator. With a path of 20 bytes, room for 20 is refused and room
    // for 21 is enough.
    const int len = static_cast<int>(path.size());
    std::string name(len + 8, 'x');

    EXPECT_FALSE(db.getFileName(name.data(), len));
    EXPECT_EQ(db.getLastError(), ZN_E_NAME_BUFFER_SMALL);
    // A name that does not fit comes back empty, not cut short, so a caller cannot take part of a
    // path for the whole.
    EXPECT_EQ(name[0], '\0');
    EXPECT_TRUE(db.getFileName(name.data(), len + 1));
    EXPECT_STREQ(name.c_str(), path.c_str());
    name[0] = 'x';
    EXPECT_FALSE(db.getFileName(name.data(), 0));  // not even the first byte is written
    EXPECT_EQ(db.getLastError(), ZN_E_NAME_BUFFER_SMALL);
    EXPECT_EQ(name[0], 'x');

    // The wide form counts its buffer in bytes too, not in characters. With a 4-byte wchar_t and a
    // path of 20 characters, 84 bytes are needed and 83 are refused.
    const std::wstring wpath = dir.wfile("n.dat");
    const int wide = static_cast<int>(sizeof(wchar_t));
    const int need = (static_cast<int>(wpath.size()) + 1) * wide;
    std::wstring wname(wpath.size() + 8, L'x');
    EXPECT_FALSE(db.getFileName(wname.data(), need - 1));
    EXPECT_EQ(db.getLastError(), ZN_E_NAME_BUFFER_SMALL);
    EXPECT_EQ(wname[0], L'\0');
    EXPECT_TRUE(db.getFileName(wname.data(), need));
    EXPECT_STREQ(wname.c_str(), wpath.c_str());

    // The cast picks the char form, since a bare nullptr would fit both. A null buffer has its own
    // code, different from that of a small one.
    EXPECT_FALSE(db.getFileName(static_cast<char*>(nullptr), 10));
    EXPECT_EQ(db.getLastError(), ZN_E_NULL_ATTRIBUTE);

    // This opening replaces n.dat. A file without a path reports ZN_VIRTUAL_FILE_NAME, and the
    // call succeeds.
    ASSERT_TRUE(openNew());
    char virt[8];
    EXPECT_TRUE(db.getFileName(virt, sizeof virt));
    EXPECT_STREQ(virt, ZN_VIRTUAL_FILE_NAME);
}

TEST_F(Database, CountsVersionsAndCharsets) {
    ASSERT_TRUE(openNew(false, "v.dat"));
    for (const char* id : {"A1", "A2", "A3"}) {
        ASSERT_TRUE(db.createRec("PERS", id));
        ASSERT_TRUE(db.saveRec());
    }
    zn_long n = 0;
    EXPECT_TRUE(db.getNmbOfRecs(n));
    EXPECT_EQ(n, 3);
    // Starts at -1 so that the 0 of a new file must have been written by the call.
    zn_long version = -1;
    EXPECT_TRUE(db.getUpdateVersionId(version));
    EXPECT_EQ(version, 0);
    // Every value the setter takes comes back, 2^31 and above too, which
    // zn_long holds as negative numbers.
    for (zn_long v : {zn_long{5}, zn_long{0x7FFFFFFF}, static_cast<zn_long>(0x80000000u),
                      static_cast<zn_long>(0x80000005u), static_cast<zn_long>(0xFFFFFFEBu), zn_long{-1}}) {
        // 0xFFFFFFEB is -21 as a zn_long and so looks like an error code. The getter must still
        // return true with code 0, so success cannot be judged by the sign of the number.
        EXPECT_TRUE(db.setUpdateVersionId(v));
        // Set back before each read, so that a value left from the round before cannot pass for
        // the new one.
        version = 0;
        EXPECT_TRUE(db.getUpdateVersionId(version)) << v;
        EXPECT_EQ(version, v);
        EXPECT_EQ(db.getLastError(), 0);
        // The flat function has to see the same 32 bits. Both sides are compared as unsigned so
        // that the sign plays no part.
        EXPECT_EQ(static_cast<zn_ulong>(zngetupdatevernmb(fh_(db))), static_cast<zn_ulong>(v));
    }
    EXPECT_TRUE(db.setUpdateVersionId(5));
    // The dictionary has a version number of its own, read apart from the one of the data file
    // that was just set to 5.
    EXPECT_TRUE(db.getDdzUpdateVersionId(version));
    EXPECT_EQ(version, vvtest::kDictUpdateVersion);
    EXPECT_EQ(db.charsetId(vvtest::kUtf8Att), ZN_CHARSET_UTF8);
    EXPECT_EQ(db.charsetId(1500), 0);

    short fh = -1, dict = -1;
    ASSERT_TRUE(db.getZn(fh));
    // An object has two handles, one for the data file and one for its dictionary. The flat
    // function zngetddz leads from the first to the second.
    ASSERT_TRUE(db.getDdz(dict));
    EXPECT_EQ(zngetddz(fh), dict);
    // Flat functions can be used on the handle of the object; they work on the same file and see
    // its three saved records.
    EXPECT_EQ(zngetnrecs(fh), 3);

    // createFile starts the file over, empty.
    EXPECT_TRUE(db.createFile());
    EXPECT_TRUE(db.getNmbOfRecs(n));
    // The handle stays usable after createFile, but the three records are gone.
    EXPECT_EQ(n, 0);
}

TEST_F(Database, LocksHoldTheFileOpen) {
    ASSERT_TRUE(openNew(false, "l.dat"));
    // Having a handle does not mean that the file is held open: outside a lock it is not. False
    // with code 0 is an answer here, while false with -15 means that the object has no file.
    EXPECT_FALSE(db.isFileOpen());
    EXPECT_EQ(db.getLastError(), 0);
    ASSERT_TRUE(db.lockForRead());
    EXPECT_TRUE(db.isFileOpen());
    ASSERT_TRUE(db.endLock());
    EXPECT_FALSE(db.isFileOpen());

    ASSERT_TRUE(db.lockForUpdate());
    ASSERT_TRUE(db.createRec("PERS", "A1"));
    // The update lock allows saving, and the file stays open until endLock.
    EXPECT_TRUE(db.saveRec());
    ASSERT_TRUE(db.endLock());
    // Held open for reading, a save is refused.
    ASSERT_TRUE(db.lockForRead());
    // The record created above is still current, so the refusal comes from the read lock and not
    // from a missing record.
    EXPECT_FALSE(db.saveRec());
    EXPECT_EQ(db.getLastError(), ZN_E_READ_ONLY);
    // The refused save has not ended the lock; it still has to be ended by the caller.
    EXPECT_TRUE(db.endLock());
    EXPECT_TRUE(db.existRec("PERS", "A1"));
}

// Two objects on one data file have two handles and two current records.
TEST_F(Database, TwoObjectsOnOneFile) {
    ASSERT_TRUE(openNew(false, "shared.dat"));
    VIrozi other;
    // The last argument false opens the existing file without creating it. An openNew here would
    // not join the file of db.
    ASSERT_TRUE(other.openDatabase(dir.textDict().c_str(), dir.file("shared.dat").c_str(), false));
    short a = -1, b = -1;
    ASSERT_TRUE(db.getZn(a));
    ASSERT_TRUE(other.getZn(b));
    EXPECT_NE(a, b);
    ASSERT_TRUE(db.createRec("PERS", "A1"));
    ASSERT_TRUE(db.saveRec());
    ASSERT_TRUE(other.createRec("PERS", "B1"));
    ASSERT_TRUE(other.saveRec());
    // Each object finds what the other has saved, though neither has opened the file again.
    EXPECT_TRUE(other.existRec("PERS", "A1"));
    EXPECT_TRUE(db.existRec("PERS", "B1"));
    char obj[8];
    // Neither the saves of the other object nor existRec move the current record.
    ASSERT_TRUE(db.getObjId(obj));
    EXPECT_STREQ(obj, "A1");
    ASSERT_TRUE(other.getObjId(obj));
    EXPECT_STREQ(obj, "B1");
}

TEST_F(Database, CheckThreadsReleasesTheFilesOfEndedThreads) {
    ZnEngine::enableThreadCheck();
    const zn_long before = ZnEngine::countOfDatabases();
    std::int16_t handle = -1;
    // The thread writes the handle and join waits for its end, so the value can be read afterwards
    // without a lock.
    std::thread([&] { handle = znopendatabase(dir.textDict().c_str(), "", ZN_OPEN_CREATE); }).join();
    ASSERT_GE(handle, 0);
    // The end of the thread alone releases nothing; the file goes only when checkThreads runs.
    EXPECT_EQ(ZnEngine::countOfDatabases(), before + 1);
    ZnEngine::checkThreads();
    EXPECT_EQ(ZnEngine::countOfDatabases(), before);
    // The check has already released the handle, so a second release is refused.
    EXPECT_EQ(znreleasefile(handle), ZN_E_BAD_FILE_HANDLE);
}

// An object opened in a thread that ended loses its file to the thread
// check.  Its handle number goes to the next file opened; the object must
// not act on that file, nor close it.
TEST_F(Database, AnObjectWhoseThreadEndedNeverActsOnTheNextFileOfItsHandle) {
    ZnEngine::enableThreadCheck();
    VIrozi first;
    short firstHandle = -1;
    // A failing ASSERT inside the lambda leaves only the lambda, not the test; the assertions
    // after the join would then meet an object that was not set up.
    std::thread([&] {
        ASSERT_TRUE(openNew(first, dir, false, "first.dat"));
        ASSERT_TRUE(first.getZn(firstHandle));
        ASSERT_TRUE(first.createRec("PERS", "B1"));
        ASSERT_TRUE(first.saveRec());
    }).join();
    ZnEngine::checkThreads();

    VIrozi second;
    // Opened only after the check, when the slot of first is free again.
    ASSERT_TRUE(openNew(second, dir, false, "second.dat"));
    ASSERT_EQ(fh_(second), firstHandle) << "the slot was to be handed out again";
    // The same key as in first.dat. If first acted on the handle number alone, its deleteRec would
    // find and remove this record.
    ASSERT_TRUE(second.createRec("PERS", "B1"));
    ASSERT_TRUE(second.saveRec());

    zn_long n = 0;
    const std::function<bool()> calls[] = {
        [&] { return first.deleteRec("PERS", "B1"); },
        [&] { return first.fetchFirstRec(); },
        [&] { return first.saveRec(); },
        [&] { return first.getNmbOfRecs(n); },
        [&] { return first.createFile(); },
        [&] { return first.writeStreamFile(dir.file("s.str").c_str()); },
    };
    // The code is ZN_E_BAD_FILE_HANDLE and not -15: the object still has its handle number, but
    // the file behind it is no longer its own.
    for (const auto& call : calls) {
        EXPECT_FALSE(call());
        EXPECT_EQ(first.getLastError(), ZN_E_BAD_FILE_HANDLE);
    }
    // Only the result is checked, because the filter methods leave the last code as it was.
    EXPECT_FALSE(first.setFilter(1200, "=", zn_long{1}));
    first.resetFilters();
    // Closing fails here, unlike closing a new object, which has nothing to close and succeeds.
    EXPECT_FALSE(first.closeDatabase());
    EXPECT_EQ(first.getLastError(), ZN_E_BAD_FILE_HANDLE);

    EXPECT_TRUE(second.existRec("PERS", "B1"));
    EXPECT_TRUE(second.getNmbOfRecs(n));
    // Still one record. A deleteRec or createFile that had reached second.dat would have left 0.
    EXPECT_EQ(n, 1);

    // Destroyed without closing, such an object closes nothing either; a
    // move takes the file along as it is.
    VIrozi third;
    short thirdHandle = -1;
    std::thread([&] {
        ASSERT_TRUE(openNew(third, dir, false, "third.dat"));
        ASSERT_TRUE(third.getZn(thirdHandle));
    }).join();
    ZnEngine::checkThreads();
    VIrozi fourth;
    ASSERT_TRUE(openNew(fourth, dir, false, "fourth.dat"));
    // Only when fourth has the handle number of third can the destruction below show whether the
    // wrong file gets closed.
    ASSERT_EQ(fh_(fourth), thirdHandle);
    { VIrozi moved(std::move(third)); }
    // Both open files still answer after the moved object was destroyed.
    EXPECT_TRUE(fourth.getNmbOfRecs(n));
    EXPECT_TRUE(second.fetchFirstRec());
}

}  // namespace
