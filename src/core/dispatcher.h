#pragma once
// The window messages (wm_showtests .. wm_updatePIDpar) as one synchronous call. The main window
// implements it; lower folders are handed a reference and never include the window. A handler runs
// directly and has finished when send() returns; nothing is queued.
#include <QString>
#include <QtGlobal>

namespace kv {

class Dispatcher {
public:
    virtual ~Dispatcher() = default;
    // Returns the handler's result (0 where a handler has none, and for a message nobody handles).
    virtual qintptr send(int msg, qintptr wParam = 0, qintptr lParam = 0) = 0;
    // Whether the logged-in user may use, now, the function that the control of that objectName opens:
    // asked where the function runs, not only by its control. Empty: a function that needs only a logged-in
    // account (a run's start, whose header names the user; a save or delete of templates, programs, runs or
    // favourites). The window answers from the account and the policies as they stand in the database and
    // has shown a refusal. A window without log-in allows all.
    virtual bool permits(const QString & /*control*/) { return true; }
};

} // namespace kv
