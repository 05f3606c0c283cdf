// VIrozi's wide-text accessors: text attributes converted to and from wide
// text in a character set (zncopywsz, zninsertwsz).
#include "classes/core.h"

namespace {
using Core = VIroziCore;
constexpr int kWideChar = static_cast<int>(sizeof(wchar_t));
}  // namespace

bool VIrozi::getWsz(short attId, wchar_t* text, int size, int charset) {
    if (!Core::typedChecks(*this, attId, ZN_DT_STRING)) return false;
    if (!text) return Core::fail(*this, ZN_E_NULL_ATTRIBUTE);
    // Below one wide character zncopywsz would ignore the buffer and hand
    // out a block of its own; there is no room even for the terminator.
    if (size < kWideChar) return Core::fail(*this, ZN_E_RECSIZE);
    lastErrorCode = 0;
    wchar_t* got = zncopywsz(fileHandle, curRec, attId, text, size, charset);
    if (!got) {
        text[0] = 0;
        return false;
    }
    if (got != text) zn_free_mem(got);
    return true;
}

bool VIrozi::setWsz(short attId, const wchar_t* text, int charset) {
    if (!Core::typedChecks(*this, attId, ZN_DT_STRING)) return false;
    if (!text) return Core::fail(*this, ZN_E_NULL_ATTRIBUTE);
    // Every character takes at least one stored byte, so a longer text could
    // not be counted in 16 bits.
    if (vv::objects::boundedLength(text, vv::objects::kMaxShort) > vv::objects::kMaxShort) {
        return Core::fail(*this, ZN_E_RECSIZE);
    }
    lastErrorCode = 0;
    return Core::settle(*this, zninsertwsz(fileHandle, &curRec, attId, text, charset));
}
