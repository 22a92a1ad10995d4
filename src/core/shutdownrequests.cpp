/*
 * Turns SIGTERM, SIGINT and SIGHUP into a Qt signal through a socket pair kept in file-scope
 * state, so only one object per process can own the handlers. The handler writes the signal number
 * as a single byte. A read notifier on the other end drains those bytes in the event loop and
 * emits requested once for each byte. The destructor restores the saved dispositions and closes
 * the pair, so another instance can take it over.
 */
#include "core/shutdownrequests.h"

#include <QLoggingCategory>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcShutdown, "kv.core.shutdown")

namespace kv {

namespace {

constexpr int handled[3] = {SIGTERM, SIGINT, SIGHUP};
// [0] is read in the event loop, [1] written by the handler.
int pipeFds[2] = {-1, -1};
bool taken = false;

void onSignal(int signo)
{
    // errno is saved and restored because write can change it while the interrupted code may still
    // be reading it.
    const int saved = errno;
    const unsigned char b = static_cast<unsigned char>(signo);
    // Nothing can be done here when the pair is full: requests are already waiting.
    [[maybe_unused]] const ssize_t n = ::write(pipeFds[1], &b, 1);
    errno = saved;
}

} // namespace

ShutdownRequests::ShutdownRequests(QObject *parent) : QObject(parent)
{
    if (taken)
        return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pipeFds) != 0) {
        qCWarning(lcShutdown) << "no socket pair for the end signals:" << std::strerror(errno);
        return;
    }
    taken = true;
    installed_ = true;
    notifier_ = new QSocketNotifier(pipeFds[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &ShutdownRequests::readPending);
    struct sigaction sa = {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int i = 0; i < 3; ++i)
        ::sigaction(handled[i], &sa, &previous_[i]);
}

ShutdownRequests::~ShutdownRequests()
{
    if (!installed_)
        return;
    for (int i = 0; i < 3; ++i)
        ::sigaction(handled[i], &previous_[i], nullptr);
    delete notifier_;
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    pipeFds[0] = pipeFds[1] = -1;
    taken = false;
}

void ShutdownRequests::readPending()
{
    unsigned char b = 0;
    while (::read(pipeFds[0], &b, 1) == 1)
        emit requested(int(b));
}

} // namespace kv
