// kelvora2012: the program. It reads no arguments.
#include "core/errorproc.h"
#include "mainwindow/program.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kelvora2012"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/kelvora2012/kelvora2012.svg")));
    kv::InstallQORErrorProc();
    kv::Program program;
    program.endOnSystemRequests();
    if (!program.start())
        return 0; // the login was cancelled
    return app.exec();
}
