// Opening a database: the dictionary (from its file, looked for beside the
// data file too, or derived from the data file's header), the FileControl,
// then the data file's user types, or a new data file.
#include <cwchar>

#include "dictionary/dictionary.h"
#include "engine/errors.h"
#include "engine/le.h"
#include "engine/state.h"
#include "storage/access.h"
#include "storage/header.h"
#include "storage/journal.h"
#include "storage/page.h"
#include "storage/setup.h"
#include "vadevudez.h"

namespace vv {
namespace {

bool given(const wchar_t* s) { return s && *s; }

// The dictionary path as given when a file is there, else the same name in
// the data file's directory.
bool resolveDictionaryPath(const wchar_t* dictPath, const wchar_t* dataPath, wchar_t out[kPathBuf]) {
    std::size_t n = std::wcslen(dictPath);
    if (n <= static_cast<std::size_t>(ZN_MAX_PATH) && plat::fileExists(dictPath)) {
        std::wcscpy(out, dictPath);
        return true;
    }
    if (!given(dataPath)) return false;
    // The directory is the data path up to its last separator; a separator
    // in the first place does not count, so "/x.dat" and "x.dat" both give
    // the empty directory.
    std::size_t dir = 0;
    for (std::size_t i = 1; dataPath[i]; ++i)
        if (plat::isDirSeparator(dataPath[i])) dir = i;
    if (dir + 1 + n > static_cast<std::size_t>(ZN_MAX_PATH)) return false;
    std::wmemcpy(out, dataPath, dir);
    out[dir] = static_cast<wchar_t>(plat::dirSeparator());
    std::wcscpy(out + dir + 1, dictPath);
    return plat::fileExists(out);
}

// A dictionary with the key layout and page size of a data file's header.
std::int16_t dictionaryFromHeader(const wchar_t* dataPath) {
    if (recoverDataFile(dataPath, 5) != 0) return reportError(ZN_E_IO, dataPath);
    plat::FileHandle f = plat::openExisting(dataPath, false, 5);
    if (f == plat::kInvalidFile) return ZN_E_IO;
    std::uint8_t b[kHdrUserTypeCount];
    bool versionRead = plat::readAt(f, 0, b, 2) == 2;
    if (!versionRead || get16(b) != kFormatVersion) {
        plat::closeFile(f);
        return reportError(ZN_E_NOT_COMPATIBLE, dataPath);
    }
    bool ok = plat::readAt(f, kHdrPageSize, b + kHdrPageSize, 6) == 6 &&
              plat::readAt(f, kHdrClassIdLength, b + kHdrClassIdLength, 4) == 4;
    plat::closeFile(f);
    if (!ok) {
        reportError(ZN_E_NOT_COMPATIBLE, dataPath);
        return ZN_E_IO;
    }
    std::int16_t pageSize = get16(b + kHdrPageSize), keyOffset = get16(b + kHdrKeyOffset);
    std::int16_t keyType = get16(b + kHdrKeyType);
    std::int16_t lc = get16(b + kHdrClassIdLength), lo = get16(b + kHdrObjIdLength);
    if (lc <= 0 || lo <= 0) return reportError(ZN_E_NEEDS_DICTIONARY, dataPath);
    if ((keyType != ZN_KEYTYPE_NUMERIC && keyType > ZN_MAX_ID_LEN) || pageSize < kMinPageSize)
        return reportError(ZN_E_BAD_DATAFILE, dataPath);
    return ddz_createdatabase("*.*", pageSize, keyType, keyOffset == 2 ? ZN_KEYORDER_CLASS_OBJ : ZN_KEYORDER_OBJ, lc,
                              lo, 0);
}

// Registers the data file's user types in its dictionary.  False when a
// size conflicts with the dictionary's (reported by the registration).
//
// Every pair the header page can hold is read, not only the first 300: a
// table cut short here would be written back cut short by the next flush
// once the dictionary knows one type more than was read.
bool takeUserTypes(FileControl* fc, Dictionary* d) {
    const int room = maxUserTypePairs(fc->pageSize);
    auto* pairs = static_cast<std::int16_t*>(zn_alloc_mem(static_cast<zn_ulong>(sizeof(std::int16_t) * 2 * room), 0));
    if (!pairs) {
        closeDataFile(fc);
        reportError(ZN_E_NO_MEMORY, nullptr);
        return false;
    }
    int n = readUserTypeTable(fc, pairs, pairs + room, room);
    closeDataFile(fc);
    bool ok = true;
    for (int i = 0; ok && i < n; ++i) ok = ddz_registerdatatype(fc->dictHandle, pairs[i], pairs[room + i]) >= 0;
    zn_free_mem(pairs);
    if (!ok) return false;
    // The dictionary knows more types than the file: the next flush or
    // close writes its table.
    if (n < d->userTypeCount) fc->userTypesDirty = 1;
    return true;
}

}  // namespace

}  // namespace vv

using namespace vv;

extern "C" {

int16_t znopendatabasew(const wchar_t* dictPath, const wchar_t* dataPath, int create) {
    const bool present = given(dataPath) && plat::fileExists(dataPath);
    if (!present && !create) return reportError(ZN_E_FILE_NOT_FOUND, dataPath);

    std::int16_t dh;
    if (given(dictPath)) {
        wchar_t resolved[kPathBuf];
        if (!resolveDictionaryPath(dictPath, dataPath, resolved)) return reportError(ZN_E_FILE_NOT_FOUND, dictPath);
        dh = ddz_opendatabasew(resolved, ZN_DDZ_MODE_BINARY, "");
    } else {
        if (!present) return reportError(ZN_E_FILE_NOT_FOUND, dataPath);
        dh = dictionaryFromHeader(dataPath);
    }
    if (dh < 0) return dh;

    Dictionary* d = lookupDictionary(dh);
    if (!d) return ZN_E_BAD_DICT_HANDLE;
    std::int16_t h = setupFileControl(FileControlParams{dh, given(dataPath) ? dataPath : nullptr, d->pageSize,
                                                        d->keyType, d->keyOrder, d->classIdLength, d->objIdLength, 2,
                                                        static_cast<std::uint32_t>(d->userVersionId), true});
    if (h < 0) {
        ddz_releasedatabase(dh);
        return h;
    }
    FileControl* fc = engine().fileTable[h];
    if (present) {
        if (std::int16_t r = openWithMode(fc, kModeRead)) {
            discardFileEntry(h);
            return r;
        }
        takeUserTypes(fc, d);
    } else if (std::int16_t r = zncreatefile(h)) {
        discardFileEntry(h);
        return r;
    }
    return h;
}

int16_t znopendatabase(const char* dictPath, const char* dataPath, int create) {
    // Empty texts count as none; a path too long to hold is no path that
    // could be found.
    wchar_t dict[kPathBuf], data[kPathBuf];
    bool hasDict = dictPath && *dictPath, hasData = dataPath && *dataPath;
    if (hasData && !widenDataPath(dataPath, data)) return reportErrorA(ZN_E_FILENAME_TOO_LONG, dataPath);
    if (hasDict && !widenDataPath(dictPath, dict)) return reportErrorA(ZN_E_FILE_NOT_FOUND, dictPath);
    return znopendatabasew(hasDict ? dict : nullptr, hasData ? data : nullptr, create);
}

}  // extern "C"
