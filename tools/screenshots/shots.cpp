#include "shots.h"

#include "widgets/smartmessage.h"
#include "widgets/smoothmsgdlg.h"
#include "widgets/tracepanel.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QTabWidget>

using kv::Ttms_MainForm;

namespace kvshots {

namespace {

void ribbonPage(Ttms_MainForm &w, int index) { w.findChild<QTabWidget *>(QStringLiteral("advtlbrpgr_main"))->setCurrentIndex(index); }

Shot view(const char *name, int tag)
{
    return {QString::fromLatin1(name), [tag](Ttms_MainForm &w) { w.ShowFrame(tag); }, {}};
}

} // namespace

QList<Shot> shots()
{
    return {
        {QStringLiteral("main-dashboard"), [](Ttms_MainForm &) {}, {}},
        {QStringLiteral("ribbon-calibration"), [](Ttms_MainForm &w) { ribbonPage(w, 1); }, {}},
        {QStringLiteral("ribbon-security"), [](Ttms_MainForm &w) { ribbonPage(w, 2); }, {}},
        {QStringLiteral("ribbon-lipseal"), [](Ttms_MainForm &w) { ribbonPage(w, 3); }, {}},
        {QStringLiteral("toolpanel-trace"),
         [](Ttms_MainForm &w) {
             w.findChild<QCheckBox *>(QStringLiteral("advchkbx_toolpanel"))->setChecked(true);
             w.link().DebugMemo().recdata_bitemClick();
         },
         {}},
        {QStringLiteral("window-menu"),
         [](Ttms_MainForm &w) {
             for (int tag = 0; tag < Ttms_MainForm::ViewCount; ++tag)
                 w.send(kv::wm_closewindow, tag, tag % 2 == 0 ? 1 : 0);
         },
         [](Ttms_MainForm &w) -> QWidget * {
             QMenu *m = w.windowMenu();
             m->popup(w.command(QStringLiteral("btn_windowmenu"))->mapToGlobal(QPoint(0, 24)));
             return m;
         }},
        {QStringLiteral("smooth-message"), [](Ttms_MainForm &) {},
         [](Ttms_MainForm &w) -> QWidget * {
             auto *box = new kv::TSmoothMsgDlg(kv::applicationTitle(), QStringLiteral("Do you wish to save Settings/Options?"),
                                               QStringLiteral("23"), &w);
             box->setAttribute(Qt::WA_DeleteOnClose);
             box->show();
             return box;
         }},
        {QStringLiteral("smart-message"),
         [](Ttms_MainForm &w) { w.ShowSmartMessage(QStringLiteral("Julabo F26 detected on the instrument."), 60000); }, {}},
        // The hosted views, by tag; each issue that fills a view keeps its line here.
        view("view-data-graph", Ttms_MainForm::DataGraphView),
        view("view-quick-test", Ttms_MainForm::QuickTestView),
        view("view-data-search", Ttms_MainForm::DataSearchView),
        view("view-kestun", Ttms_MainForm::KestunView),
        view("view-torque-multiplier", Ttms_MainForm::TorqueMultView),
        view("view-quick-steps", Ttms_MainForm::QuickStepsView),
    };
}

} // namespace kvshots
