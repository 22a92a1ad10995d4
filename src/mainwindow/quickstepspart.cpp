#include "mainwindow/quickstepspart.h"

#include "mainwindow/mainwindow.h"
#include "mainwindow/testspanel.h"
#include "testdef/qstepsview.h"
#include "mainwindow/qstepsnamedialog.h"
#include "testrun/qstepspanelview.h"
#include "testrun/testexecview.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QLayout>

namespace kv {

QuickStepsPart::QuickStepsPart(SharedState &st) : engine_(st, [this] { return list_ ? list_->store() : nullptr; }) {}
QuickStepsPart::~QuickStepsPart() = default;

void QuickStepsPart::attach(Ttms_MainForm &window)
{
    if (window_)
        return;
    window_ = &window;
    list_ = std::make_unique<QuickStepsList>(window.state(), window.dialogs(), window, window.clock());
    view_ = new Tfram_quicksteplist(*list_, window.state(), window.dialogs(), window.clock());
    window.setViewWidget(Ttms_MainForm::QuickStepsView, view_);
    // The bath's set point and ramp go out through the window's accessory.
    engine_.controlToTmpt = [&window](double t, int minutes) { window.accessory().ControlToTmpt(t, minutes); };
    engine_.askTemplateName = [this](const QString &def) { return askName(def); };
    // The tests panel's "Step Test Templates" section; its name field is kept but no list reads it.
    if (QWidget *tests = window.navigationPanel(2)) {
        int at = std::max(0, testsPanelIndex(tests, "QickstepList_btn"));
        at = addTestsSection(tests, at, "lbl_qssection", QStringLiteral("Step Test Templates"));
        if (QLineEdit *unused = addTestsNameField(tests, at, "edtbtn_QSTestname", QStringLiteral("Template Name")))
            unused->parentWidget()->hide();
    }
    if (QAbstractButton *b = window.command(QStringLiteral("QickstepList_btn")))
        QObject::connect(b, &QAbstractButton::clicked, view_, [this] { showList(); });
    QObject::connect(&window, &Ttms_MainForm::frameShown, view_, [this] { view_->updateRunButton(); });
    // The templates' "Used" column shows the mark of the template just run.
    QObject::connect(&window, &Ttms_MainForm::templateMarked, view_, [this](int testtype) {
        if (testtype != 3 || !window_->windowMenuEntryEnabled(Ttms_MainForm::QuickStepsView))
            return;
        list_->loadRunPage();
        view_->refresh();
    });
    QObject::connect(view_, &Tfram_quicksteplist::closed, &window, [this] {
        window_->send(wm_closewindow, quicksteps_view_tag, 0);
        window_->ShowFrame(-1);
    });
}

void QuickStepsPart::attachRunView(TestExecView *view)
{
    if (!view || panel_ || !window_)
        return;
    panel_ = new QuickStepsPanel(engine_, window_->state());
    view->stepPanel()->layout()->addWidget(panel_);
}

void QuickStepsPart::showList()
{
    list_->setDataModule(window_->dataModule());
    list_->openBuildMode();
    view_->refresh();
    window_->ShowFrame(Ttms_MainForm::QuickStepsView);
}

QString QuickStepsPart::askName(const QString &defaultName)
{
    // The system ends the program: nobody can answer, and the dialog's name is the one it offers.
    if (window_ && window_->endingSession())
        return defaultName;
    TQStepsNameDialog dlg(QuickStepsEngine::nameInstruction, defaultName, window_);
    if (runNameDialog)
        runNameDialog(dlg);
    else
        dlg.exec();
    return dlg.name();
}

} // namespace kv
