#pragma once
// The program for a test: temporary settings and data folder, recorded message boxes, link time
// compressed, and only the ports named in "Ports/Extra".
//
//   MainRig rig;                       // the window exists, its creation steps have run
//   rig.setExtraPorts({sim.portPath() + "|usb|SIM0001"});
//   rig.start();                       // the show steps (database, instrument search)
#include "linkrig.h"
#include "mainwindow/program.h"

#include <recordingdialogs.h>
#include <testenv.h>

#include <QStringList>

#include <memory>

namespace kvtest {

// Stands in for the run controller: counts the starts the window hands it.
struct RecordingRunPart final : kv::RunPart {
    qintptr WMExecuteTest(qintptr wParam) override
    {
        starts << int(wParam);
        return 1;
    }
    QList<int> starts;
};

struct MainRig {
    // env: the settings and data folder to use (a fresh one when null), so two programs can share one.
    // withSecurity: the program's own log-in (password hashes at their cheapest); without it nobody logs in.
    explicit MainRig(TempEnv *sharedEnv = nullptr, std::function<void(kv::Ttms_MainForm &)> parts = {},
                     bool withSecurity = false);
    ~MainRig();

    // Writes "Ports/Extra".
    static void setExtraPorts(const QStringList &entries);
    bool start() { return program->start(false); }
    kv::Ttms_MainForm &window() { return program->window(); }
    kv::SharedState &st() { return program->state(); }

    std::unique_ptr<TempEnv> ownEnv;
    TempEnv *env;
    RecordingDialogs dialogs;
    CompressedTime time{50};
    kv::PortDirectory ports{false};
    bool admin = false;
    // Answers of the connection dialog: true when it stores a new connection.
    std::function<bool(QWidget *)> chooseConnection;
    int connectionDialogRuns = 0;
    // Boxes the window runs itself (ShowSmoothMsgDlg and the like): their titles, answered with modalAnswer
    // (0: closed without a button) so no test waits on a box nobody sees.
    QStringList modalBoxes;
    int modalAnswer = 0;
    std::unique_ptr<kv::Program> program;
};

} // namespace kvtest
