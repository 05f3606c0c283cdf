/*
 * Wraps the engine's handles for data files and dictionaries in objects that release them. Opening
 * or creating stores the handle that hold, layout and addUserTypes then work on, and release ends
 * any quick mode and resets the handles to -1. Failures in open, hold and the two create methods
 * are reported here, so callers only need to act on the code.
 */
#include "database.h"

#include <cstdio>
#include <cstring>

#include "cli.h"
#include "file_bytes.h"
#include "paths.h"
#include "vadevudez.h"

namespace vedaz {

namespace {

// The cache of a file the tool walks from end to end: as large as the
// engine allows.
constexpr int kCache = 20;

// The result points into the caller's string and is valid only as long as that string is
// unchanged.
const char* orNull(const std::string& s) { return s.empty() ? nullptr : s.c_str(); }

}  // namespace

std::int16_t Database::open(const std::string& path, const std::string& dictionary, bool update) {
    // Looked at first: a directory, a FIFO or a file this user may not
    // write is named at once, not after the engine's attempts.
    std::string why;
    if (!inputUsable(path, update, why)) {
        reportFailure(path, why);
        // This code stands for every refusal by inputUsable; the real cause has just been printed.
        return ZN_E_FILE_NOT_FOUND;
    }
    std::int16_t h = znopendatabase(orNull(dictionary), path.c_str(), ZN_OPEN_EXISTING);
    if (h < 0) {
        std::fprintf(stderr, "vedaz: %s\n", openFailure(path, dictionary, h, update).c_str());
        return h;
    }
    // The members are set only after success, so a failed open leaves nothing new for release to
    // do.
    handle_ = h;
    path_ = path;
    dictionary_ = dictionary;
    return 0;
}

std::int16_t Database::hold(bool update) {
    std::int16_t rc = update ? znbeginquickupdate(handle_) : znbeginquickread(handle_);
    if (rc != 0) std::fprintf(stderr, "vedaz: %s\n", openFailure(path_, dictionary_, rc, update).c_str());
    return rc;
}

std::int16_t Database::createWithDictionary(const std::string& path, const std::string& dictionary) {
    std::int16_t h = znopendatabase(dictionary.c_str(), path.c_str(), ZN_OPEN_CREATE);
    if (h < 0) {
        // The data file is about to be created, so a missing file is blamed on the dictionary.
        reportEngineError(h == ZN_E_FILE_NOT_FOUND ? dictionary : path, h);
        return h;
    }
    handle_ = h;
    path_ = path;
    dictionary_ = dictionary;
    return 0;
}

std::int16_t Database::create(const std::string& path, const FileLayout& l) {
    // For keys that are not numeric, the key type is the key's length: lengths 4 and 20 give 24 in
    // class-object order, but 20 in any other order.
    std::int16_t keyType = l.numeric ? ZN_KEYTYPE_NUMERIC
                                     : static_cast<std::int16_t>(l.keyOrder == ZN_KEYORDER_CLASS_OBJ
                                                                     ? l.classIdLength + l.objIdLength
                                                                     : l.objIdLength);
    std::int16_t d = ddz_createdatabase("*.*", l.pageSize, keyType, l.keyOrder, l.classIdLength, l.objIdLength,
                                        static_cast<zn_long>(l.userVersion));
    if (d < 0) {
        reportEngineError(path, ZN_E_BAD_DICT_HANDLE);
        return ZN_E_BAD_DICT_HANDLE;
    }
    // Stored before the steps that can fail, so release also frees the dictionary after an early
    // return.
    ownDictionary_ = d;
    for (auto [id, size] : l.userTypes) {
        std::int16_t rc = ddz_registerdatatype(d, id, size);
        if (rc < 0) {
            reportFailure(path, "user type " + std::to_string(id) + ": " + engineMessage(rc));
            return rc;
        }
    }
    std::int16_t h = ddz_initfile(d, path.c_str(), kCache);
    if (h < 0) {
        reportEngineError(path, h);
        return h;
    }
    // Stored before zncreatefile for the same reason: the file handle is released even when
    // creation fails.
    handle_ = h;
    path_ = path;
    std::int16_t rc = zncreatefile(h);
    if (rc == 0 && l.updateVersion != 0) {
        rc = znsetupdatevernmb(h, l.updateVersion);
        if (rc == 0) rc = zngetlasterror(h);
    }
    if (rc != 0) reportEngineError(path, rc);
    return rc;
}

vv::inspect::Keys Database::keys() const {
    vv::inspect::Keys k;
    vv::inspect::fileKeys(handle_, k);
    return k;
}

FileLayout Database::layout() const {
    FileLayout l;
    vv::inspect::Header h;
    vv::inspect::Keys k;
    // When the header or keys cannot be read, the caller gets a default layout, recognisable by
    // page size 0.
    if (!vv::inspect::fileHeader(handle_, h) || !vv::inspect::fileKeys(handle_, k)) return l;
    l.pageSize = h.pageSize;
    l.keyOrder = k.keyOrder;
    l.classIdLength = k.classIdLength;
    l.objIdLength = k.objIdLength;
    l.numeric = k.numeric;
    l.userVersion = static_cast<std::uint32_t>(zngetuserversID(handle_));
    l.updateVersion = static_cast<std::uint32_t>(zngetupdatevernmb(handle_));
    l.userTypes = vv::inspect::userTypes(handle_);
    return l;
}

std::int16_t Database::addUserTypes(const std::vector<std::pair<std::int16_t, std::int16_t>>& types) {
    std::int16_t dict = zngetddz(handle_);
    bool added = false;
    for (auto [id, size] : types) {
        std::int16_t rc = ddz_registerdatatype(dict, id, size);
        if (rc < 0) return rc;
        // Only a result of 0 marks a type as new; a positive one passes without causing a header
        // update.
        added |= rc == 0;
    }
    return added ? znupdateuserrecsizes(handle_) : 0;
}

// Safe to repeat: with both handles at -1 it does nothing and returns 0, so the destructor may
// follow an explicit call. The order matters, since quick mode must end while the file handle is
// valid, and the dictionary goes last because the file was set up on it.
std::int16_t Database::release() {
    std::int16_t rc = 0;
    if (handle_ >= 0) {
        if (znfileisopen(handle_)) rc = znendquick(handle_);
        znreleasefile(handle_);
        handle_ = -1;
    }
    if (ownDictionary_ >= 0) {
        ddz_releasedatabase(ownDictionary_);
        ownDictionary_ = -1;
    }
    return rc;
}

void Database::discard(const std::string& path) {
    // The file is let go first, so that this object no longer holds it open when it is deleted.
    release();
    std::wstring wide;
    if (widePath(path, wide)) vv::plat::deleteFile(wide.c_str());
}

Symbols::~Symbols() {
    if (handle_ >= 0) ddz_releasedatabase(handle_);
}

std::int16_t Symbols::load(const std::string& path) {
    std::int16_t h = ddz_opendatabase(path.c_str(), ZN_DDZ_MODE_FULL, "");
    if (h < 0) {
        reportEngineError(path, h);
        return h;
    }
    handle_ = h;
    return 0;
}

std::string Symbols::attribute(std::int16_t id) const {
    if (handle_ < 0) return {};
    char symbol[ZN_SYMBOL_SIZE + 1] = {};
    ddz_attIDtosymbol(handle_, id, symbol);
    // The engine's "?" placeholder is turned into "", which callers can test as having no symbol.
    if (std::strcmp(symbol, "?") == 0) return {};
    return symbol;
}

}  // namespace vedaz
