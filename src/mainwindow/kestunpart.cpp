/*
 * Wires the KESTUN program editor, its panel and the run engine into the main window. The
 * constructor gives the engine a step source that reads the editor's grid, or an empty list before
 * the editor exists. attach builds the editor and panel once, puts the panel in the KESTUN view
 * slot, and routes the engine's set point, running row and end callbacks to the accessory, the
 * panel and the editor. It also adds the tests panel section and connects open, re-show and close.
 * attach must run before showPanel, which dereferences editor_ and window_ without a check.
 */
#include "mainwindow/kestunpart.h"

#include "mainwindow/mainwindow.h"
#include "mainwindow/testspanel.h"
#include "testdef/kestuneditorview.h"
#include "testrun/datataking.h"

#include <QAbstractButton>
#include <QLineEdit>

namespace kv {

namespace {
constexpr int kestun_view_tag = Ttms_MainForm::KestunView;
}

KestunPart::KestunPart(SharedState &st)
    : st_(st), engine_([this] { return editor_ ? editor_->steps() : KestunSteps{}; })
{
}

KestunPart::~KestunPart() = default;

void KestunPart::attach(Ttms_MainForm &window)
{
    // A second attach returns at once, so the editor, the panel and the signal connections are
    // created only once.
    if (window_)
        return;
    window_ = &window;
    editor_ = std::make_unique<KestunEditor>(window.state(), window.dialogs(), window);
    view_ = new TKestunPanel(*editor_, window.state(), window.dialogs(), window.clock());
    window.setViewWidget(kestun_view_tag, view_);
    // The heater record starts afresh with every set point a program sends.
    engine_.controlToTmpt = [&window](double t, int ramp) {
        window.accessory().tmpt().ClearHeatRec(window.state().FastHeat);
        window.accessory().ControlToTmpt(t, ramp);
    };
    engine_.rowChanged = [this](int row) { view_->setRunningRow(row); };
    engine_.programEnded = [this] { editor_->runEnded(); };
    // The tests panel's "KESTUN Programs" section with its name filter above the command.
    if (QWidget *tests = window.navigationPanel(2)) {
        // The new section goes at the position of the KESTUN command; std::max turns a negative
        // index into 0, the top of the panel. The section label goes there and the name field
        // under it.
        int at = std::max(0, testsPanelIndex(tests, "kznlist_btn"));
        at = addTestsSection(tests, at, "lbl_kznsection", QStringLiteral("KESTUN Programs"));
        edtbtn_testname2 = addTestsNameField(tests, at, "edtbtn_testname2", QStringLiteral("Program Name"));
    }
    if (QAbstractButton *b = window.command(QStringLiteral("kznlist_btn")))
        QObject::connect(b, &QAbstractButton::clicked, view_, [this] { showPanel(); });
    // The window menu's entry brings the panel back as it was left.
    QObject::connect(&window, &Ttms_MainForm::frameShown, view_, [this](int tag) {
        if (tag == kestun_view_tag)
            view_->KZNRunBtnSetup();
    });
    QObject::connect(view_, &TKestunPanel::closed, &window, [this] {
        // Closing the panel disables its window-menu entry (lParam 0) and leaves the brand panel
        // showing.
        window_->send(wm_closewindow, kestun_view_tag, 0);
        window_->ShowFrame(-1);
    });
}

void KestunPart::attachRunData(RunDataTaker &data)
{
    engine_.pointsTaken = [&data] { return data.pointsTaken(); };
}

void KestunPart::showPanel()
{
    editor_->setDataModule(window_->dataModule());
    window_->ShowFrame(kestun_view_tag);
    // lParam 1 enables the window-menu entry, so the menu can bring the panel back later.
    window_->send(wm_closewindow, kestun_view_tag, 1);
    // The filter text is read before the field is cleared; without a tests panel the filter passed
    // is empty.
    view_->open(edtbtn_testname2 ? edtbtn_testname2->text() : QString());
    if (edtbtn_testname2)
        edtbtn_testname2->clear();
}

} // namespace kv
