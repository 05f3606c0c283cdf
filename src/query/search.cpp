// The fetch routine behind every record read: position on an entry (by an
// index search, or by a step from the cursor), then copy what is asked
// for out of it.
#include "query/search.h"

#include <cstring>

#include "engine/errors.h"
#include "engine/monitor.h"
#include "engine/status.h"
#include "storage/access.h"
#include "storage/record_entry.h"
#include "storage/tree.h"
#include "vadevudez.h"

namespace vv {
namespace {

void copyIdText(std::uint8_t* dst, const char* text, int n) {
    if (!text) return;
    for (int i = 0; i < n; ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c < 32) break;
        dst[i] = c;
    }
}

// For the functions that hand back a block: null, the damage recorded
// with the caller's place.
std::nullptr_t damagedNull(FileControl* fc, const SourcePlace& where = SourcePlace::current()) {
    failDamaged(fc, where);
    return nullptr;
}

// Whether the cursor path still names a cached data entry.  A path that
// does not is searched afresh rather than trusted.
bool cursorUsable(FileControl* fc) {
    const TreePath& c = fc->cursor.path;
    if (c.indexSlot < 1 || c.indexSlot >= fc->firstDataSlot) return false;
    if (c.dataSlot < fc->firstDataSlot || c.dataSlot >= fc->slotCount) return false;
    const CacheSlot& data = slotAt(fc, c.dataSlot);
    const CacheSlot& index = slotAt(fc, c.indexSlot);
    if (data.pageNo <= 0 || pageKind(data) != kPageData || index.pageNo <= 0) return false;
    if (c.rootPos < 0 || c.rootPos >= slotFill(fc, 0) || c.indexPos < 0 || c.indexPos >= pageField(index)) return false;
    return c.dataPos >= 0 && c.dataPos < pageField(data);
}

// Validates the entry at the path: its size, or -20.
int entryAt(FileControl* fc, const TreePath& path) {
    int fill = slotFill(fc, path.dataSlot);
    if (fill < 0 || fill > fc->dataAreaSize || path.dataPos < 0 || path.dataPos >= fill) return -1;
    int size = entrySizeAt(slotData(fc, path.dataSlot), path.dataPos);
    if (size == 0 || path.dataPos + size > fill) return -1;
    return size;
}

// Steps to the entry after the path's: 1 moved, 0 at the end, negative on
// error.  Empty data pages, which a sound file never holds, are passed.
int stepForward(FileControl* fc, TreePath* path) {
    int size = entryAt(fc, *path);
    if (size < 0) return failDamaged(fc);
    path->dataPos = static_cast<std::int16_t>(path->dataPos + size);
    for (int pages = 0; path->dataPos >= slotFill(fc, path->dataSlot); ++pages) {
        if (pages > fc->pageCount) return failDamaged(fc);
        int moved = nextDataPage(fc, path, path->dataSlot);
        if (moved <= 0) return moved;
        path->dataPos = 0;
    }
    return 1;
}

// Steps to the entry before the path's position.
int stepBack(FileControl* fc, TreePath* path) {
    int target = path->dataPos;
    for (int pages = 0; target <= 0; ++pages) {
        if (pages > fc->pageCount) return failDamaged(fc);
        int moved = previousDataPage(fc, path, path->dataSlot);
        if (moved <= 0) return moved;
        target = slotFill(fc, path->dataSlot);
        if (target > fc->dataAreaSize) return failDamaged(fc);
    }
    int pos = entryEndingAt(slotData(fc, path->dataSlot), target);
    if (pos < 0) return failDamaged(fc);
    path->dataPos = static_cast<std::int16_t>(pos);
    return 1;
}

// Puts the path on the entry the mode asks for: 1 there is one, 0 none (no
// error), negative on error.
int position(FileControl* fc, SearchMode mode, const std::uint8_t* key, TreePath* path) {
    if (fc->recordCount <= 0) return 0;
    bool step = mode == SearchMode::Next || mode == SearchMode::Previous;
    int outcome;
    if (step && fc->cursor.valid && cursorUsable(fc)) {
        *path = fc->cursor.path;
        outcome = kFound;
    } else {
        outcome = locate(fc, key, path);
        if (outcome < 0) return outcome;
    }
    int r = 1;
    switch (mode) {
        case SearchMode::Exact:
            if (outcome != kFound) return 0;
            break;
        case SearchMode::Next:
            if (outcome == kFound) r = stepForward(fc, path);
            break;
        case SearchMode::Previous:
            r = stepBack(fc, path);
            break;
        default:  // EqualOrNext, AtOrAfter and any other value
            break;
    }
    if (r <= 0) return r;
    if (entryAt(fc, *path) < 0) return failDamaged(fc);
    const std::uint8_t* entryKey = entryKeyAt(fc, slotData(fc, path->dataSlot), path->dataPos);
    // The end record closes every walk and is never handed out.
    if (isEndKey(fc, entryKey)) return 0;
    // A step moves strictly on in key order.  An entry that does not lies
    // out of order in a damaged page: taking it would walk in circles.
    if (mode == SearchMode::Next || mode == SearchMode::Previous) {
        int order = compareKeys(fc, entryKey, key);
        if (mode == SearchMode::Next ? order <= 0 : order >= 0) return failDamaged(fc);
    }
    return 1;
}

std::uint8_t* allocate(FileControl* fc, std::uint32_t size) {
    auto* block = static_cast<std::uint8_t*>(zn_alloc_mem(size, 0));
    if (!block) failWith(fc, reportError(ZN_E_NO_MEMORY, fc->fileName));
    return block;
}

// A copy of the record in the entry at the path, its body read back from
// its chain when it has one.
std::uint8_t* copyRecord(FileControl* fc, const TreePath& path) {
    const std::uint8_t* e = slotData(fc, path.dataSlot) + path.dataPos;
    const int head = recordHead(fc);
    const int word = get16(e);
    const int size = word < 0 ? -word : word;
    if (word > 0) {
        if (word < head) return damagedNull(fc);
        std::uint8_t* block = allocate(fc, static_cast<std::uint32_t>(word));
        if (block) std::memcpy(block, e, static_cast<std::size_t>(word));
        return block;
    }
    if (size < head + kExtShortTail) return damagedNull(fc);
    std::int16_t overflowPage = get16(e + head + kExtOverflowPage);
    if (overflowPage == 0 && size >= head + kExtLongTail) {
        int length = size - kExtLongTail;
        std::uint8_t* block = allocate(fc, static_cast<std::uint32_t>(length));
        if (!block) return nullptr;
        std::memcpy(block, e, static_cast<std::size_t>(head));
        put16(block, static_cast<std::int16_t>(length));
        std::memcpy(block + head, e + head + kExtLongTail, static_cast<std::size_t>(length - head));
        return block;
    }
    int bodyLength = get16(e + head + kExtOverflowLength);
    int length = head + bodyLength;
    if (overflowPage <= 0 || bodyLength < 0 || length > ZN_MAX_RECORD_LEN)
        return damagedNull(fc);
    std::uint8_t* block = allocate(fc, static_cast<std::uint32_t>(length));
    if (!block) return nullptr;
    std::memset(block, 0, static_cast<std::size_t>(length));
    std::memcpy(block, e, static_cast<std::size_t>(head));
    put16(block, static_cast<std::int16_t>(length));
    if (readChain(fc, overflowPage, block + head, bodyLength, path.dataSlot) != 0) {
        zn_free_mem(block);
        return nullptr;
    }
    return block;
}

// The attachment of the entry at the path: its length always, its bytes
// for FetchPart::Attachment.  Only the long extended form carries one.
std::uint8_t* copyAttachment(FileControl* fc, const TreePath& path, FetchPart part,
                             std::int32_t* length) {
    const std::uint8_t* e = slotData(fc, path.dataSlot) + path.dataPos;
    const int head = recordHead(fc);
    const int word = get16(e);
    if (word >= 0 || -word < head + kExtLongTail) return nullptr;
    std::int16_t page = get16(e + head + kExtAttachPage);
    std::int32_t n = get32(e + head + kExtAttachLength);
    if (page <= 0 || n <= 0) return nullptr;
    // A chain cannot hold more than every other page of the file: a longer
    // length is damage, not a reason to ask for gigabytes.
    if (n > static_cast<std::int64_t>(fc->pageCount - 1) * (fc->pageSize - kChainHeadSize))
        return damagedNull(fc);
    if (length) *length = n;
    if (part != FetchPart::Attachment) return nullptr;
    std::uint8_t* block = allocate(fc, static_cast<std::uint32_t>(n));
    if (!block) {
        if (length) *length = 0;
        return nullptr;
    }
    std::memset(block, 0, static_cast<std::size_t>(n));
    if (readChain(fc, page, block, n, path.dataSlot) != 0) {
        zn_free_mem(block);
        if (length) *length = 0;
        return nullptr;
    }
    monitorAdjustAttachments(1);
    return block;
}

}  // namespace

void classIdFromText(const FileControl* fc, const char* text, std::uint8_t* out) {
    const auto n = static_cast<std::size_t>(fc->classIdLength);
    std::size_t len = 0;
    while (len < n && text[len] != 0) ++len;
    // An empty text is the class a record made without one holds.
    std::memset(out, len == 0 ? 0 : ' ', n);
    std::memcpy(out, text, len);
}

void buildKey(const FileControl* fc, const char* classId, const void* objId, std::uint8_t* key) {
    if (fc->keyType == ZN_KEYTYPE_NUMERIC) {
        if (objId)
            std::memcpy(key, objId, 4);
        else
            std::memset(key, 0, 4);
        return;
    }
    std::memset(key, ' ', static_cast<std::size_t>(fc->keyLength));
    int objStart = 0;
    if (fc->keyOffset == fc->classIdOffset) {  // the key begins with the class
        copyIdText(key, classId, fc->classIdLength);
        objStart = fc->classIdLength;
    }
    copyIdText(key + objStart, static_cast<const char*>(objId), fc->objIdLength);
}

std::uint8_t* searchRecord(FileControl* fc, SearchMode mode, const std::uint8_t* key,
                           bool resetCursor, FetchPart part, std::int32_t* attachmentLength) {
    if (attachmentLength) *attachmentLength = 0;
    if (resetCursor) fc->cursor.valid = 0;
    fc->lastError = 0;
    FileAccess access(fc, kModeRead);
    if (!access.ok()) {
        fc->cursor.valid = 0;
        return nullptr;
    }
    // The key may be currentKey itself; it is read only by the search.
    TreePath path{};
    int found = position(fc, mode, key, &path);
    std::uint8_t* block = nullptr;
    if (found > 0) {
        block = part == FetchPart::Record ? copyRecord(fc, path)
                                          : copyAttachment(fc, path, part, attachmentLength);
    }
    if (part != FetchPart::Record) {
        fc->cursor.valid = 0;
        return block;
    }
    if (!block) {
        fc->cursor.valid = 0;
        return nullptr;
    }
    fc->cursor.path = path;
    fc->cursor.valid = 1;
    std::memcpy(fc->cursor.currentKey, block + fc->keyOffset, static_cast<std::size_t>(fc->keyLength));
    std::memcpy(fc->cursor.currentClassId, block + fc->classIdOffset, static_cast<std::size_t>(fc->classIdLength));
    monitorAdjustObjects(1);
    return block;
}

// The cursor still stands on the entry of the record just fetched when the
// file is in memory or held open; only the long entry form with an
// attachment page has one.  When the cursor does not plainly show the
// entry of `key`, the answer is "may have", and the caller looks it up.
bool cursorMayHaveAttachment(FileControl* fc, const std::uint8_t* key) {
    if (!fc->cursor.valid) return true;
    const int slot = fc->cursor.path.dataSlot;
    const int pos = fc->cursor.path.dataPos;
    const int head = fc->keyOffset + fc->keyLength;
    if (slot < fc->firstDataSlot || slot >= fc->slotCount || pos < 0 || pos + head + kExtLongTail > fc->dataAreaSize)
        return true;
    const std::uint8_t* entry = slotData(fc, slot) + pos;
    if (std::memcmp(entry + fc->keyOffset, key, static_cast<std::size_t>(fc->keyLength)) != 0) return true;
    const int word = get16(entry);
    if (word >= 0 || -word < head + kExtLongTail) return false;
    return get16(entry + head + kExtAttachPage) > 0;
}

}  // namespace vv
