/*
 * Builds the program with the rig's own dialogs, compressed time and port directory as its clock,
 * timers and ports, and swaps the window's modal runner for one that records each box's title and
 * answers at once. The destructor drops the program before the other members.
 */
#include "mainrig.h"

#include "instrument/serialline.h"
#include "core/reginisettings.h"

#include <QDialog>
#include <QSettings>
#include <QUuid>

namespace kvtest {

MainRig::MainRig(TempEnv *sharedEnv, std::function<void(kv::Ttms_MainForm &)> parts, bool withSecurity)
{
    if (!sharedEnv)
        ownEnv = std::make_unique<TempEnv>();
    env = sharedEnv ? sharedEnv : ownEnv.get();
    kv::ProgramOptions opt;
    opt.dialogs = &dialogs;
    opt.clock = &time;
    opt.timers = &time;
    opt.ports = &ports;
    opt.isAdmin = [this] { return admin; };
    // Counts every run of the dialog; with no chooseConnection set the answer is false, so nothing
    // is stored.
    opt.chooseConnection = [this](QWidget *parent) {
        ++connectionDialogRuns;
        return chooseConnection ? chooseConnection(parent) : false;
    };
    // A new UUID for each rig, so two rigs in one process never share a prefix.
    opt.connectionPrefix = QStringLiteral("rig.") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    opt.installParts = std::move(parts);
    opt.security = withSecurity;
    opt.pwhashLimits = kv::PwhashLimits::minimum();
    program = std::make_unique<kv::Program>(opt);
    program->window().runModal = [this](QDialog &box) {
        modalBoxes << box.windowTitle();
        return modalAnswer;
    };
}

MainRig::~MainRig() { program.reset(); }

void MainRig::setExtraPorts(const QStringList &entries)
{
    QSettings s(kv::userSettingsPath(), QSettings::IniFormat);
    s.setValue(QLatin1String(kv::extra_ports_key), entries);
    // Flushed at once, so a program started next reads the entries.
    s.sync();
}

} // namespace kvtest
