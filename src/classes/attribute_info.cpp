// CZnAttributeInfo: the attribute list that VIrozi::getAttributeInfo fills.
// Copies duplicate the entries, so that every block has one owner.
#include "classes/core.h"

CZnAttributeInfo::CZnAttributeInfo() : itemCount(0), entries(nullptr) {}

CZnAttributeInfo::~CZnAttributeInfo() { reset(); }

// Delegating to the default constructor first is required: the assignment calls reset, which would
// otherwise free an uninitialized pointer.
CZnAttributeInfo::CZnAttributeInfo(const CZnAttributeInfo& other) : CZnAttributeInfo() {
    *this = other;
}

// The new block is filled before the old one is released, and itemCount is set only together with
// entries, so a count above 0 always has a block behind it.
CZnAttributeInfo& CZnAttributeInfo::operator=(const CZnAttributeInfo& other) {
    if (this == &other) return *this;
    Entry* copy = nullptr;
    if (other.itemCount > 0) {
        std::size_t bytes = static_cast<std::size_t>(other.itemCount) * sizeof(Entry);
        copy = static_cast<Entry*>(zn_alloc_mem(static_cast<zn_ulong>(bytes), vv::objects::kTag));
        if (copy) std::memcpy(copy, other.entries, bytes);
    }
    // A copy that runs out of memory is empty.
    reset();
    if (copy) {
        entries = copy;
        itemCount = other.itemCount;
    }
    return *this;
}

// Takes over the block without allocating. The source must be emptied, or both destructors would
// free the same entries.
CZnAttributeInfo::CZnAttributeInfo(CZnAttributeInfo&& other) noexcept
    : itemCount(other.itemCount), entries(other.entries) {
    other.itemCount = 0;
    other.entries = nullptr;
}

CZnAttributeInfo& CZnAttributeInfo::operator=(CZnAttributeInfo&& other) noexcept {
    // Moving an object onto itself must do nothing, as reset would free the very entries about to
    // be taken.
    if (this != &other) {
        reset();
        itemCount = other.itemCount;
        entries = other.entries;
        other.itemCount = 0;
        other.entries = nullptr;
    }
    return *this;
}

// Pointer and count are cleared together, so the object can be filled again with addItem or reset
// once more.
void CZnAttributeInfo::reset() {
    zn_free_mem(entries);
    entries = nullptr;
    itemCount = 0;
}

int CZnAttributeInfo::nmbOfAttributes() const { return static_cast<int>(itemCount); }

bool CZnAttributeInfo::getAttInfoAt(int index, short& attId, short& dataType, short& itemSize,
                                    short& items) const {
    // A bad index zeroes all four outputs, so the caller never reads leftovers from an earlier
    // call. With 3 entries, valid indexes are 0 to 2.
    if (index < 0 || index >= itemCount) {
        attId = dataType = itemSize = items = 0;
        return false;
    }
    const Entry& e = entries[index];
    attId = e.attId;
    dataType = e.dataType;
    itemSize = e.itemSize;
    items = e.itemCount;
    return true;
}

// Grows the block by exactly one entry per call: with 3 entries it asks for room for 4.
bool CZnAttributeInfo::addItem(short attId, short dataType, short itemSize, short items) {
    std::size_t bytes = (static_cast<std::size_t>(itemCount) + 1) * sizeof(Entry);
    void* grown = zn_realloc_mem(entries, static_cast<zn_ulong>(bytes), vv::objects::kTag);
    if (!grown) {
        // Running out of memory drops the entries gathered so far, so a caller never takes a
        // partial list for a full one.
        reset();
        return false;
    }
    // The block may have moved, so the old pointer has to be replaced before the new entry is
    // written.
    entries = static_cast<Entry*>(grown);
    entries[itemCount] = Entry{attId, dataType, itemSize, items};
    ++itemCount;
    return true;
}
