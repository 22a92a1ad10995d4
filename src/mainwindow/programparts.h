#pragma once
// The parts the real program runs with (mainwindowparts.h). Program creates one ProgramParts after the
// window's controls exist and before the creation steps; it installs every part it holds. An issue that
// builds a part adds a member here, creates it in the constructor and sets it in `parts` before
// installParts, e.g.
//
//   security_ = std::make_unique<SecurityPart>(window.state(), window.dialogs(), ...);
//   parts.login = security_.get();
//
// Parts live until the program ends; the window is destroyed before them.
#include "mainwindow/mainwindowparts.h"

namespace kv {

class Ttms_MainForm;

class ProgramParts {
public:
    explicit ProgramParts(Ttms_MainForm &window);
    ~ProgramParts();
    ProgramParts(const ProgramParts &) = delete;
    ProgramParts &operator=(const ProgramParts &) = delete;
};

} // namespace kv
