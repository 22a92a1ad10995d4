#pragma once
// The system's requests to end the program: SIGTERM (shutdown, logout, kill), SIGINT (Ctrl+C) and SIGHUP
// (the terminal or session went away). A signal handler may do almost nothing, so it only writes the
// signal's number to a socket pair; a notifier reads it in the event loop and emits requested() there.
#include <QObject>

#include <csignal>

class QSocketNotifier;

namespace kv {

class ShutdownRequests : public QObject {
    Q_OBJECT
public:
    // Installs the handlers; one instance per process (a second one installs nothing and stays silent).
    explicit ShutdownRequests(QObject *parent = nullptr);
    // Puts the handlers that were there before back.
    ~ShutdownRequests() override;
    ShutdownRequests(const ShutdownRequests &) = delete;
    ShutdownRequests &operator=(const ShutdownRequests &) = delete;

    bool installed() const { return installed_; }

signals:
    // On the thread that made the object, once per signal received.
    void requested(int signo);

private:
    void readPending();

    bool installed_ = false;
    QSocketNotifier *notifier_ = nullptr;
    struct sigaction previous_[3] = {};
};

} // namespace kv
