#pragma once
#include "core/dispatcher.h"
#include "core/globalvars.h"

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
        if (handler)
            return handler(msg, wParam, lParam);
        return msg == kv::wm_executetest ? runStartAnswer : 0;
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
    // Without a handler, the window's answer to wm_executetest: 1, it took the run; 0, it refused it.
    qintptr runStartAnswer = 1;
};

} // namespace kvtest
