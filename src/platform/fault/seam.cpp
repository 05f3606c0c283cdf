// The test library's fault seam.  Counters are atomic so that a test may
// run the engine on a second thread; a forked child inherits the plan.
#include <atomic>

#include "platform/fault.h"

namespace vv {
namespace {

// Counts backend calls by kind and picks the ones that must fail, and passes file events and lock
// moments to functions a test has set. A test arms one process-wide plan; each faultHit then takes
// the next number for its kind and compares it with that plan. The two hooks are held apart from
// the plan, so arming or disarming leaves them set.
struct Plan {
    std::atomic<int> point{-1};  // armed kind, -1 when disarmed
    std::atomic<std::int64_t> nth{0};
    std::atomic<bool> persistent{false};
    std::atomic<std::int64_t> injected{0};
    // Indexed by the value of FaultPoint, so kFaultPointCount has to grow with that enum.
    std::atomic<std::int64_t> calls[plat::kFaultPointCount]{};
};

Plan& plan() {
    static Plan p;
    return p;
}

// A function a test sets, with its context.
template <class Fn>
struct Hook {
    std::atomic<Fn> fn{nullptr};
    std::atomic<void*> context{nullptr};

    void set(Fn f, void* c) {
        // Null while the context changes, so a report that starts in between calls nothing instead
        // of pairing the old function with the new context.
        fn.store(nullptr);
        context.store(c);
        fn.store(f);
    }
};

Hook<fault::IoObserver>& observer() {
    static Hook<fault::IoObserver> o;
    return o;
}

Hook<fault::LockHook>& lockHook() {
    static Hook<fault::LockHook> h;
    return h;
}

}  // namespace

bool plat::faultHit(FaultPoint p) {
    Plan& s = plan();
    auto i = static_cast<int>(p);
    // Counted before the plan is looked at, so calls() also covers kinds that are not armed.
    // Adding 1 makes n 1-based: with nth 3 the third call fails and the fourth passes, unless
    // persistent is set.
    std::int64_t n = s.calls[i].fetch_add(1, std::memory_order_relaxed) + 1;
    if (s.point.load(std::memory_order_relaxed) != i) return false;
    std::int64_t nth = s.nth.load(std::memory_order_relaxed);
    if (n == nth || (n > nth && s.persistent.load(std::memory_order_relaxed))) {
        s.injected.fetch_add(1, std::memory_order_relaxed);
        return true;
    }
    return false;
}

void plat::ioObserve(IoEvent e, FileHandle f, const wchar_t* path, std::int64_t offset, const void* data,
                     std::int64_t n) {
    Hook<fault::IoObserver>& o = observer();
    if (fault::IoObserver fn = o.fn.load()) fn(o.context.load(), e, f, path, offset, data, n);
}

void plat::beforeLock() {
    Hook<fault::LockHook>& h = lockHook();
    if (fault::LockHook fn = h.fn.load()) fn(h.context.load());
}

void fault::setLockHook(LockHook fn, void* context) { lockHook().set(fn, context); }

void fault::setIoObserver(IoObserver fn, void* context) { observer().set(fn, context); }

void fault::resetCounts() {
    // An armed plan stays armed and its numbering starts over, so a single failure already given
    // can come again.
    for (auto& c : plan().calls) c.store(0);
}

void fault::arm(plat::FaultPoint p, std::int64_t n, bool persistent) {
    Plan& s = plan();
    s.point.store(-1);
    resetCounts();
    s.injected.store(0);
    s.nth.store(n);
    s.persistent.store(persistent);
    // Stored last, once the counts are zero and the rest of the plan is in place.
    s.point.store(static_cast<int>(p));
}

void fault::disarm() { plan().point.store(-1); }

std::int64_t fault::calls(plat::FaultPoint p) { return plan().calls[static_cast<int>(p)].load(); }

std::int64_t fault::injected() { return plan().injected.load(); }

}  // namespace vv
