#pragma once
// What a test program needs to build the program as main() does, when a test runs it as a process of its
// own: the site settings lie below the first folder of XDG_CONFIG_DIRS, as the tests' own settings do; compressed time, recorded
// boxes, only the ports of "Ports/Extra", no connection dialog, no administrator and no log-in.
//
//   QApplication app(argc, argv);
//   ChildProgram child;
//   kv::Program program(child.options);
#include "linkrig.h"
#include "core/reginisettings.h"
#include "mainwindow/program.h"
#include "recordingdialogs.h"


#include <cstdio>

namespace kvtest {

// One line of the program's report on stdout, at once.
inline void say(const QString &line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

struct ChildProgram {
    ChildProgram()
    {
        const QString sys = qEnvironmentVariable("XDG_CONFIG_DIRS").section(QLatin1Char(':'), 0, 0);
        if (!sys.isEmpty()) {
            kv::setSiteConfigRootForTests(sys);
        }
        options.dialogs = &dialogs;
        options.clock = &time;
        options.timers = &time;
        options.ports = &ports;
        options.isAdmin = [] { return false; };
        options.chooseConnection = [](QWidget *) { return false; };
        options.security = false;
    }

    RecordingDialogs dialogs;
    CompressedTime time{50};
    kv::PortDirectory ports{false};
    kv::ProgramOptions options;
};

} // namespace kvtest
