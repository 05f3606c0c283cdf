/*
 * Gives read-only views of a data file in two ways. decodeHeader turns raw header bytes into a
 * Header without the engine, while the functions that take a handle look up its FileControl on
 * every call and copy values out, so no engine pointer reaches the caller. Each of these has its
 * own answer for an unknown handle: false with the output untouched, an empty list, a default
 * layout, a message or 0.
 */
#include "inspect/inspect.h"

#include "dictionary/dictionary.h"
#include "engine/state.h"
#include "storage/check.h"
#include "storage/journal.h"
#include "vadevudez.h"

namespace vv::inspect {

// The array bound in the parameter is not enforced by the language, so the caller must supply at
// least kHeaderBytes readable bytes.
Header decodeHeader(const std::uint8_t b[kHeaderBytes]) {
    Header h;
    h.formatVersion = get16(b + kHdrFormatVersion);
    h.userVersion = getU32(b + kHdrUserVersion);
    h.pageSize = get16(b + kHdrPageSize);
    h.keyOffset = get16(b + kHdrKeyOffset);
    h.keyType = get16(b + kHdrKeyType);
    h.pageCount = get16(b + kHdrPageCount);
    h.rootPage = get16(b + kHdrRootPage);
    h.freePageHead = get16(b + kHdrFreePageHead);
    h.recordCount = get32(b + kHdrRecordCount);
    h.updateVersion = getU32(b + kHdrUpdateVersion);
    h.classIdLength = get16(b + kHdrClassIdLength);
    h.objIdLength = get16(b + kHdrObjIdLength);
    h.userTypeCount = get16(b + kHdrUserTypeCount);
    return h;
}

bool fileHeader(std::int16_t handle, Header& out) {
    const FileControl* fc = lookupFile(handle);
    if (!fc) return false;
    out.formatVersion = fc->formatVersion;
    out.userVersion = fc->userVersionId;
    out.pageSize = fc->pageSize;
    out.keyOffset = fc->keyOffset;
    out.keyType = fc->keyType;
    out.pageCount = fc->pageCount;
    out.rootPage = fc->rootPage;
    out.freePageHead = fc->freePageHead;
    out.recordCount = fc->recordCount;
    out.updateVersion = fc->updateVersion;
    out.classIdLength = fc->classIdLength;
    out.objIdLength = fc->objIdLength;
    // Counted from the dictionary found through the file's dictHandle, not from a header field, so
    // it is 0 when that lookup finds none.
    out.userTypeCount = static_cast<std::int16_t>(userTypes(handle).size());
    return true;
}

bool fileKeys(std::int16_t handle, Keys& out) {
    const FileControl* fc = lookupFile(handle);
    if (!fc) return false;
    out.keyOrder = fc->keyOrder;
    out.classIdLength = fc->classIdLength;
    out.objIdLength = fc->objIdLength;
    out.numeric = fc->keyType == ZN_KEYTYPE_NUMERIC;
    out.keyOffset = fc->keyOffset;
    out.keyLength = fc->keyLength;
    return true;
}

std::vector<std::pair<std::int16_t, std::int16_t>> userTypes(std::int16_t handle) {
    std::vector<std::pair<std::int16_t, std::int16_t>> types;
    const FileControl* fc = lookupFile(handle);
    const Dictionary* d = fc ? lookupDictionary(fc->dictHandle) : nullptr;
    if (d)
        for (int i = 0; i < d->userTypeCount; ++i) types.emplace_back(d->userTypes[i].id, d->userTypes[i].size);
    return types;
}

StreamLayout streamLayout(std::int16_t handle) {
    const FileControl* fc = lookupFile(handle);
    return fc ? layoutOfFile(fc) : StreamLayout{};
}

// The vv:: qualifier is needed: the bare name would find this function first and recurse without
// end.
bool hasHotJournal(const wchar_t* dataPath) { return vv::hasHotJournal(dataPath); }

std::string checkFile(std::int16_t handle) {
    FileControl* fc = lookupFile(handle);
    // The message must not be empty, since an empty result means a sound file.
    return fc ? checkDataFile(fc) : "not an open data file";
}

int attributeWalkOffset(std::int16_t handle) {
    const FileControl* fc = lookupFile(handle);
    // An unknown handle gives the same 0 as a finished walk, so check the handle first where the
    // difference matters.
    return fc ? fc->attCursor : 0;
}

}  // namespace vv::inspect
