// The debug monitor on POSIX.
//
// No window is drawn yet: the backend hands out a stand-in that records the
// repaint requests, so that the engine's monitor state and counters work and
// can be tested.  A real X11 window replaces this stand-in.
#include "platform/platform.h"

namespace vv::plat {
namespace {

struct StandIn {
    const MonitorSource* src;
    char lines[6][64];
    unsigned repaints;
};

}  // namespace

void* monitorCreate(const MonitorSource* src) {
    auto* w = new StandIn{src, {}, 0};
    if (src && src->formatLines) src->formatLines(w->lines);
    return w;
}

void monitorRepaint(void* window) {
    auto* w = static_cast<StandIn*>(window);
    if (!w) return;
    ++w->repaints;
    if (w->src && w->src->formatLines) w->src->formatLines(w->lines);
}

void monitorDestroy(void* window) { delete static_cast<StandIn*>(window); }

}  // namespace vv::plat
