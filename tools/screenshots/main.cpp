// kv-screenshots OUTDIR [NAME...]: starts the program's window (settings, data folder and ports as the
// environment gives them: scripts/screenshots sets up a temporary database and the simulator), waits for
// the instrument, and saves OUTDIR/<name>.png for each picture of shots.cpp (or only those named).
// Message boxes are not shown: they are written to the log and answered with the safest button.
#include "shots.h"

#include "core/dialogs.h"
#include "instrument/serialline.h"
#include "mainwindow/dashboard.h"
#include "mainwindow/program.h"
#include "mainwindow/qstepsnamedialog.h"
#include "widgets/smartmessage.h"

#include <QDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QLabel>
#include <QTabWidget>
#include <QCheckBox>
#include <QTimer>
#include <QToolBox>
#include <QToolButton>

#include <cstdio>

namespace {

void settle(int ms)
{
    const QDeadlineTimer until(ms);
    while (!until.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // No event loop runs here: what the views let go of (replaced cell widgets, closed boxes) is
        // deleted now, as the program's own loop would.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kelvora2012"));
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) {
        std::fprintf(stderr, "usage: kv-screenshots OUTDIR [NAME...]\n");
        return 2;
    }
    const QString out = args.first();
    const QStringList only = args.mid(1);
    QDir().mkpath(out);

    kv::LogDialogs dialogs;
    kv::PortDirectory extraOnly(false); // the simulator only, never the machine's ports
    kv::ProgramOptions opt;
    opt.dialogs = &dialogs;
    opt.ports = &extraOnly;
    opt.isAdmin = [] { return false; };
    kv::Program program(opt);
    // The new database has no user: the start-up log-in offers the first administrator, photographed and
    // then created.
    QTimer firstAdmin;
    firstAdmin.setInterval(50);
    QObject::connect(&firstAdmin, &QTimer::timeout, [&] {
        auto *d = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!d || d->objectName() != QLatin1String("FirstAdminDialog"))
            return;
        firstAdmin.stop();
        d->findChild<QLineEdit *>(QStringLiteral("edtFullName"))->setText(QStringLiteral("Lab Administrator"));
        d->findChild<QLineEdit *>(QStringLiteral("edtPassword"))->setText(QStringLiteral("screenshot-only"));
        d->findChild<QLineEdit *>(QStringLiteral("edtConfirm"))->setText(QStringLiteral("screenshot-only"));
        if (only.isEmpty() || only.contains(QStringLiteral("login-first-admin"))) {
            settle(200);
            const QString file = QDir(out).filePath(QStringLiteral("login-first-admin.png"));
            if (d->grab().save(file))
                std::printf("%s\n", qPrintable(file));
        }
        d->findChild<QPushButton *>(QStringLiteral("btnCreate"))->click();
    });
    firstAdmin.start();
    // A Quick Steps run whose steps a picture changed asks, as it ends, for the new template's name: the
    // name offered is taken.
    program.quickStepsPart().runNameDialog = [](kv::TQStepsNameDialog &d) {
        std::printf("Quick Steps template saved as %s\n", qPrintable(d.name()));
        return int(QDialog::Accepted);
    };
    if (!program.start(false)) {
        std::fprintf(stderr, "kv-screenshots: the program ended at start\n");
        return 1;
    }
    kv::Ttms_MainForm &w = program.window();
    w.resize(1280, 800);
    if (!program.state().vktconnected)
        std::fprintf(stderr, "kv-screenshots: no instrument found; pictures show the window without one\n");
    // A few live records; a first bath probe that nobody answers holds the line for its time-out.
    if (auto *speed = w.findChild<QLabel *>(QStringLiteral("smthlbl_speed"))) {
        const QDeadlineTimer until(12000);
        while (speed->text().isEmpty() && !until.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    settle(1500);

    int failures = 0;
    for (const kvshots::Shot &shot : kvshots::shots()) {
        if (!only.isEmpty() && !only.contains(shot.name))
            continue;
        // Nothing of the previous picture stays: its notes (the window's and those over a grid) and any box or
        // dialog it left open.
        for (QLabel *note : w.findChildren<QLabel *>(QStringLiteral("smrtmsgbx")))
            delete note;
        for (QWidget *top : QApplication::topLevelWidgets())
            if (top != &w && top->isVisible())
                top->close();
        // The dashboard's entry column closed again.
        if (auto *dash = w.findChild<kv::Tfram_dashboard *>(); dash && dash->entryColumnShown()) {
            dash->rpm_btn->setChecked(false);
            dash->fram_dashboard1rpm_btnClick(dash->rpm_btn);
        }
        settle(50);
        w.resize(shot.size);
        w.ShowFrame(-1);
        w.findChild<QTabWidget *>(QStringLiteral("advtlbrpgr_main"))->setCurrentIndex(0);
        w.findChild<QCheckBox *>(QStringLiteral("advchkbx_toolpanel"))->setChecked(false);
        if (auto *techsup = w.findChild<QCheckBox *>(QStringLiteral("advchkbx_techsup")); techsup->isChecked())
            techsup->click();
        if (auto *dash = w.findChild<kv::Tfram_dashboard *>())
            dash->pnl_debug->hide();
        w.runRowsWaiting(0);
        w.databaseWaiting(false);
        w.findChild<QToolBox *>(QStringLiteral("advnvbr_Main"))->setCurrentIndex(0);
        shot.prepare(w);
        settle(300);
        // A view whose issue has not filled its page yet is not worth a picture.
        if (w.currentFrame() >= 0 && w.viewWidget(w.currentFrame())->property("kv_placeholder").toBool()) {
            std::printf("%s: not built yet, skipped\n", qPrintable(shot.name));
            continue;
        }
        QWidget *target = shot.grab ? shot.grab(w) : &w;
        settle(300);
        const QString file = QDir(out).filePath(shot.name + QStringLiteral(".png"));
        if (!target || !target->grab().save(file)) {
            std::fprintf(stderr, "kv-screenshots: %s could not be saved\n", qPrintable(file));
            ++failures;
        } else {
            std::printf("%s\n", qPrintable(file));
        }
        if (target && target != &w) {
            target->close();
            // A window whose close box does nothing leaves by its Cancel.
            if (auto *d = qobject_cast<QDialog *>(target); d && d->isVisible())
                d->reject();
        }
    }
    // The style pictures chose from the list as a user does; nothing of it is to be saved.
    program.state().optschanged = false;
    w.close();
    return failures ? 1 : 0;
}
