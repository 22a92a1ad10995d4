#pragma once
// The window messages (wm_showtests .. wm_updatePIDpar) as one synchronous call. The main window
// implements it; lower folders are handed a reference and never include the window. A handler runs
// directly and has finished when send() returns; nothing is queued.
#include <QtGlobal>

namespace kv {

class Dispatcher {
public:
    virtual ~Dispatcher() = default;
    // Returns the handler's result (0 where a handler has none, and for a message nobody handles).
    virtual qintptr send(int msg, qintptr wParam = 0, qintptr lParam = 0) = 0;
};

} // namespace kv
