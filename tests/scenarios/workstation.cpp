// kv-workstation: the program as main() builds it, on the database of the settings the environment points at
// (XDG_CONFIG_HOME, XDG_CONFIG_DIRS, XDG_DATA_HOME), with recorded boxes and no log-in, for the tests that
// start several workstations at once. One line each on stdout:
//   READY                                 the window exists; it waits for a line on stdin before it starts
//   STARTED <database connected 0/1> <bobs> <boxes shown, "|"-separated>
//   ENDED                                 the window closed
#include "childprogram.h"

#include <QApplication>

#include <cstdio>
#include <iostream>
#include <string>

using namespace kv;
using namespace kvtest;

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    ChildProgram child;
    Program program(child.options);
    program.window().runModal = [](QDialog &) { return 0; };
    say(QStringLiteral("READY"));
    std::string go;
    std::getline(std::cin, go);
    const bool started = program.start(false);
    const bool connected = started && program.window().db_connected();
    int bobs = 0;
    try {
        bobs = connected ? int(program.dataModule().Geometries().size()) : 0;
    } catch (...) {
    }
    say(QStringLiteral("STARTED %1 %2 %3").arg(connected ? 1 : 0).arg(bobs).arg(child.dialogs.texts().join(QLatin1Char('|'))));
    program.window().close();
    say(QStringLiteral("ENDED"));
    return connected ? 0 : 1;
}
