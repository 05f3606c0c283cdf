/*
 * Looks up the text of an error code, shows it in a notice and hands the code back. Narrow names
 * are widened first and then take the same path as wide ones. Warnings go straight to a notice,
 * and the last code and time, kept in the engine state under its lock, hold back repeats. With the
 * warning mode at zero nothing is shown, but errors are still returned.
 */
#include "engine/errors.h"

#include <cstring>
#include <cwchar>

#include "engine/messages.h"
#include "engine/state.h"
#include "platform/platform.h"
#include "vadevudez.h"

namespace vv {
namespace {

constexpr int kMaxName = 298;

}  // namespace

const char* errorMessage(std::int16_t code) {
    return (code >= -34 && code <= -1) ? kErrorMessages[-code - 1] : "";
}

std::int16_t reportError(std::int16_t code, const wchar_t* name) {
    EngineState& e = engine();
    if (!e.warningMode) return code;
    EngineLockGuard g;
    // The message, then the name on a line of its own.
    wchar_t text[40 + 2 + kMaxName + 1];
    widenLatin1(errorMessage(code), text);
    if (name && *name) {
        std::size_t n = std::wcslen(text);
        text[n++] = L'\r';
        text[n++] = L'\n';
        std::size_t i = 0;
        // Cuts the name at 298 characters, which with the message slot, the line break and the
        // terminator is what the buffer holds.
        for (; name[i] && i < static_cast<std::size_t>(kMaxName); ++i) text[n + i] = name[i];
        text[n + i] = 0;
    }
    plat::showNotice(text);
    return code;
}

std::int16_t reportErrorA(std::int16_t code, const char* name) {
    if (!name) return reportError(code, nullptr);
    wchar_t wide[kWideBuf];
    widenAnsi(name, wide);
    wide[kMaxName] = 0;
    return reportError(code, wide);
}

void reportWarning(std::int16_t warningCode, const char* text) {
    EngineState& e = engine();
    if (!e.warningMode) return;
    EngineLockGuard g;
    std::uint32_t now = plat::tickCount();
    // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFF00 to 0x100 is
    // 512. Each suppressed repeat restarts the 5000 ticks, so a steady stream stays quiet.
    if (warningCode == e.lastWarningCode && now - e.lastWarningTick < 5000u) {
        e.lastWarningTick = now;
        return;
    }
    plat::showNoticeA(text ? text : "");
    e.lastWarningCode = warningCode;
    e.lastWarningTick = plat::tickCount();
}

void widenLatin1(const char* s, wchar_t* out) {
    std::size_t i = 0;
    for (; s[i]; ++i) out[i] = static_cast<wchar_t>(static_cast<unsigned char>(s[i]));
    out[i] = 0;
}

void widenAnsi(const char* s, wchar_t* out) {
    plat::ansiToWide(s ? s : "", out, kWideBuf);
}

}  // namespace vv

using namespace vv;

extern "C" {

void znsetwarningmode(int16_t mode) { engine().warningMode = mode; }

}  // extern "C"
