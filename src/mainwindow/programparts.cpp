#include "mainwindow/programparts.h"

#include "mainwindow/mainwindow.h"

namespace kv {

ProgramParts::ProgramParts(Ttms_MainForm &window)
{
    // Parts already installed stay; this adds the ones held here.
    MainWindowParts parts = window.parts();
    window.installParts(parts);
}

ProgramParts::~ProgramParts() = default;

} // namespace kv
