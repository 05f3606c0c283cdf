// Text attributes read and written as wide text.
//
// Text is stored as narrow bytes in the code page of a character-set id
// (record/charset.h): given by the caller, or, when the caller passes a
// negative id, the attribute's own from the dictionary (1252 when it has
// none).  The conversion is ours and the same on every platform; what does
// not convert cleanly is replaced, never refused (see charset.h):
//   - stored bytes that have no character, and ill-formed UTF-8, read as
//     U+FFFD;
//   - characters that have no byte in a single-byte code page, and invalid
//     wide text (lone surrogates), are stored as '?'; in UTF-8 invalid wide
//     text is stored as U+FFFD.
//
// Wide buffers are sized in bytes; a wide character takes sizeof(wchar_t)
// of them (2 on Windows, 4 on Linux), never an assumed 2.
#include <cstring>
#include <cwchar>

#include "engine/errors.h"
#include "record/attribute.h"
#include "record/charset.h"
#include "record/record_file.h"
#include "vadevudez.h"

namespace vv {
namespace {

constexpr zn_long kUnit = sizeof(wchar_t);

int codePageOf(const RecordFile* fc, std::int16_t attId, zn_long charset) {
    if (charset < 0) charset = ddz_getcharset(fc->dictHandle, attId);
    return codePageForCharset(charset);
}

}  // namespace

wchar_t* copyWideText(RecordFile* fc, void* record, std::int16_t attId, wchar_t* buffer, zn_long size,
                      zn_long charset) {
    // A buffer without room for one wide character is not used at all.
    const bool ownBuffer = buffer && size >= kUnit;
    if (ownBuffer) buffer[0] = 0;
    if (!fc || !record) return nullptr;
    if (ddz_getdatatype(attId) != ZN_DT_STRING) {
        reportError(ZN_E_NOT_STRINGV, L"zncopywsz()");
        return nullptr;
    }
    Item it;
    const auto* value = findValues(fc, static_cast<const std::uint8_t*>(record), attId, &it);
    if (!value) return nullptr;
    // Read as a terminated text: an embedded zero byte ends it.
    const auto* text = reinterpret_cast<const char*>(value);
    const auto* zero = static_cast<const char*>(std::memchr(text, 0, static_cast<std::size_t>(it.count)));
    const std::size_t len = static_cast<std::size_t>(zero ? zero - text : it.count);
    const int codePage = codePageOf(fc, attId, charset);

    wchar_t* out = buffer;
    std::size_t cap;
    if (ownBuffer) {
        cap = static_cast<std::size_t>(size / kUnit);
    } else {
        cap = narrowToWide(codePage, text, len, nullptr, 0) + 1;
        out = static_cast<wchar_t*>(zn_alloc_mem(static_cast<zn_ulong>(cap * sizeof(wchar_t)), 0));
        if (!out) return nullptr;
    }
    // One place is kept for the terminator; a text that does not fit comes
    // back cut between characters, never inside a surrogate pair.
    out[narrowToWide(codePage, text, len, out, cap - 1)] = 0;
    return out;
}

std::int16_t insertWideText(RecordFile* fc, void** record, std::int16_t attId, const wchar_t* text, zn_long charset) {
    if (!fc) return ZN_E_BAD_FILE_HANDLE;
    if (!record || !*record) return ZN_E_RECORD_NOT_INIT;
    if (ddz_getdatatype(attId) != ZN_DT_STRING) return reportError(ZN_E_NOT_STRINGV, L"zninsertwsz()");
    if (!text) return ZN_E_NULL_ATTRIBUTE;
    if (attId <= 0) return ZN_E_TYPE_CONFLICT;

    auto* rec = static_cast<std::uint8_t*>(*record);
    const std::size_t len = std::wcslen(text);
    std::int16_t rc;
    if (len == 0) {
        rc = insertAttribute(fc, &rec, attId, "", 0);  // an empty text removes the attribute
    } else {
        const int codePage = codePageOf(fc, attId, charset);
        const std::size_t bytes = wideToNarrow(codePage, text, len, nullptr, 0);
        // The count of an item is 16 bits; a text this long could never fit
        // a record anyway.
        if (bytes > ZN_MAX_RECORD_LEN) return refuseRecordSize(fc);
        auto* narrow = static_cast<char*>(zn_alloc_mem(static_cast<zn_ulong>(bytes + 2), 0));
        if (!narrow) return reportError(ZN_E_NO_MEMORY, nullptr);
        wideToNarrow(codePage, text, len, narrow, bytes);
        rc = insertAttribute(fc, &rec, attId, narrow, static_cast<int>(bytes));
        zn_free_mem(narrow);
    }
    *record = rec;
    return rc;
}

}  // namespace vv
