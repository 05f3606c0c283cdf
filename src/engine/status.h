// How a failing call leaves its code behind.  Every object a call can fail
// on (an open file's FileControl, a stream's state) keeps the code of its
// last failure in `lastError`; these three helpers are the only ways the
// engine sets it, so that the rules live in one place:
//
//   failWith(obj, code)     records the code and returns it;
//   keepFirstError(obj, c)  returns the code already recorded, else records c
//                           (a lower layer's precise -20 or -4 is not hidden
//                           by the caller's more general -1);
//   failDamaged(obj)        records -20 "Erroneous datafile" together with
//                           the place in the source where the damage was
//                           seen, so that a fuzz or fault-loop failure can
//                           say which of the many checks fired.
//
// They are templates over anything with an int16 `lastError`, so that this
// header needs nothing above the engine.
#pragma once

#include <cstdint>
#include <string>

#include "vadevudez.h"

namespace vv {

// A place in the source, taken where the call is written: used as a default
// argument, SourcePlace::current() names the caller's line, as
// SourcePlace does.  It rests on the compilers' own builtins, which
// every compiler the engine is built with has, while SourcePlace
// is missing from some of them.
class SourcePlace {
public:
    static constexpr SourcePlace current(const char* file = __builtin_FILE(),
                                         std::uint32_t line = __builtin_LINE()) {
        SourcePlace p;
        p.file_ = file;
        p.line_ = line;
        return p;
    }
    constexpr const char* file_name() const { return file_; }
    constexpr std::uint32_t line() const { return line_; }

private:
    const char* file_ = "";
    std::uint32_t line_ = 0;
};

template <class T>
std::int16_t failWith(T* obj, std::int16_t code) {
    obj->lastError = code;
    return code;
}

template <class T>
std::int16_t keepFirstError(T* obj, std::int16_t code) {
    return obj->lastError ? obj->lastError : failWith(obj, code);
}

// The place the calling thread last saw a damaged file; file is null when
// none was seen since the last clearDamageSite.  Kept per thread: the code
// and its site travel together through one call.
struct DamageSite {
    const char* file;
    std::uint32_t line;
};

void noteDamage(const SourcePlace& where);
DamageSite lastDamageSite();
void clearDamageSite();
// "storage/tree.cpp:52", or "" when no site is recorded.
std::string damageSiteText();
// The same text for any place in the source.
std::string siteText(const SourcePlace& where);

template <class T>
std::int16_t failDamaged(T* obj, const SourcePlace& where = SourcePlace::current()) {
    noteDamage(where);
    return failWith(obj, static_cast<std::int16_t>(ZN_E_BAD_DATAFILE));
}

// For a check that hands back a code rather than recording it on an
// object: notes the site and returns -20.
inline std::int16_t damagedCode(const SourcePlace& where = SourcePlace::current()) {
    noteDamage(where);
    return static_cast<std::int16_t>(ZN_E_BAD_DATAFILE);
}

}  // namespace vv
