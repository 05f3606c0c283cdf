// What the platform did to files, as the test seam reports it: each event
// with the file it touched told apart as the data file or its journal.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/fault.h"
#include "query/db_fixture.h"

namespace vvtest {

struct Event {
    vv::plat::IoEvent kind;
    bool journal;  // the journal, else the data file
    std::int64_t offset;
    Bytes data;
};

class Recorder {
public:
    Recorder() { vv::fault::setIoObserver(&Recorder::observe, this); }
    ~Recorder() { vv::fault::setIoObserver(nullptr, nullptr); }
    std::vector<Event> events;
    std::vector<Event> of(vv::plat::IoEvent k, bool journal) const {
        std::vector<Event> out;
        for (const Event& e : events)
            if (e.kind == k && e.journal == journal) out.push_back(e);
        return out;
    }
    // Position of the first event of a kind on a file after `from`; -1.
    int first(vv::plat::IoEvent k, bool journal, int from = 0) const {
        for (int i = from; i < static_cast<int>(events.size()); ++i)
            if (events[static_cast<std::size_t>(i)].kind == k && events[static_cast<std::size_t>(i)].journal == journal) return i;
        return -1;
    }

private:
    std::vector<std::pair<vv::plat::FileHandle, bool>> handles_;
    static void observe(void* ctx, vv::plat::IoEvent e, vv::plat::FileHandle f, const wchar_t* path,
                        std::int64_t offset, const void* data, std::int64_t n) {
        auto* self = static_cast<Recorder*>(ctx);
        using vv::plat::IoEvent;
        if (e == IoEvent::Open || e == IoEvent::Create) {
            // Handles are reused: the latest opening of one tells its file.
            std::wstring p(path);
            bool journal = p.size() > 8 && p.compare(p.size() - 8, 8, L"-journal") == 0;
            std::erase_if(self->handles_, [&](const auto& h) { return h.first == f; });
            self->handles_.push_back({f, journal});
        }
        bool journal = false;
        for (auto& h : self->handles_)
            if (h.first == f) journal = h.second;
        if (e == IoEvent::SyncDir) journal = true;
        Event ev{e, journal, offset, {}};
        if (e == IoEvent::Write && data) ev.data.assign(static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + n);
        self->events.push_back(ev);
    }
};

}  // namespace vvtest
