#include "mainwindow/programparts.h"

#include "mainwindow/mainwindow.h"

namespace kv {

ProgramParts::ProgramParts(Ttms_MainForm &window)
{
    MainWindowParts parts;
    window.installParts(parts);
}

ProgramParts::~ProgramParts() = default;

} // namespace kv
