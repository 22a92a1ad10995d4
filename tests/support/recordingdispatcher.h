#pragma once
#include "core/dispatcher.h"

#include <QList>

#include <functional>

namespace kvtest {

// Records every message sent; an optional handler stands in for the window.
class RecordingDispatcher final : public kv::Dispatcher {
public:
    struct Sent {
        int msg;
        qintptr wParam;
        qintptr lParam;
        bool operator==(const Sent &) const = default;
    };

    qintptr send(int msg, qintptr wParam = 0, qintptr lParam = 0) override
    {
        sent.append({msg, wParam, lParam});
        return handler ? handler(msg, wParam, lParam) : 0;
    }

    int count(int msg) const
    {
        int n = 0;
        for (const auto &s : sent)
            n += s.msg == msg;
        return n;
    }

    QList<Sent> sent;
    std::function<qintptr(int, qintptr, qintptr)> handler;
};

} // namespace kvtest
