/*
 * Builds and runs the main window: a ribbon of tabbed tool bars, a navigation tool box, a stack of
 * views inside a scroll area, a status bar and a dockable tool panel, all created in the
 * constructor and found later by object name. The login, options, dashboard, favorites, graph
 * options, search, run and service parts are plugged in afterwards, and each accessor falls back
 * to a do-nothing default, so the window works before or without them. Window messages go through
 * send() to a table of handlers keyed by message number. FormCreate precedes FormShow, whose steps
 * connect the database, log in, restore instrument options and load the stores. FormClose
 * completes a test, stops the instrument, saves and closes everything, while closeEvent,
 * endSession and endSessionNow keep the start-up and the close from being entered twice.
 */
#include "mainwindow/mainwindow.h"

#include "core/datafolders.h"
#include "core/errorproc.h"
#include "core/globalvars.h"
#include "core/strnglib.h"
#include "core/numtext.h"
#include "datastore/connection.h"
#include "datastore/fields.h"
#include "instrument/memorylog.h"
#include "instrument/tmptcontrol.h"
#include "instrument/vktcomms.h"
#include "mainwindow/dbsetupdialog.h"
#include "mainwindow/dbutilsdialog.h"
#include "widgets/entryrefusal.h"
#include "widgets/policygate.h"
#include "widgets/portlistbox.h"
#include "widgets/smartmessage.h"
#include "widgets/smoothmsgdlg.h"
#include "widgets/tracepanel.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDockWidget>
#include <QFontMetricsF>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QSplashScreen>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QToolBar>
#include <QToolBox>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kv {

namespace {

// Object names of the view pages by view tag; every per-view array here has ViewCount entries in
// the same tag order.
constexpr const char *viewNames[Ttms_MainForm::ViewCount] = {"fram_testexec1", "fram_testlist1", "fram_datatree1",
                                                              "pnl_kestun",     "fram_TqMGraph1", "fram_quicksteplist1"};
// The command that opens each view; the data and graph view shows every run and needs none.
constexpr const char *viewCommands[Ttms_MainForm::ViewCount] = {"",           "testlist_btn",   "datasrch_btn",
                                                                 "kznlist_btn", "AdvTRQ_GlowBttn", "QickstepList_btn"};
// Window menu captions by view tag; each menu entry carries its tag as action data.
constexpr const char *windowMenuCaptions[Ttms_MainForm::ViewCount] = {
    "Data/Graph Window",     "Quick Test Window",  "Select Data Window",
    "KESTUN Program Window", "Torque Mult.Window", "Qick Step Window"};
constexpr const char *navCaptions[4] = {"DASHBOARD", "FAVORITES", "TESTS", "DATA"};
constexpr const char *navNames[4] = {"advnvbrpnl_Dashboard", "advnvbrpnl_Favorites", "advnvbrpnl_Tests",
                                     "advnvbrpnl_Data"};
// Help context of each navigation panel, used by helpContext when no modal box names its own
// context.
constexpr int navHelpContexts[4] = {9, 10, 13, 14};
constexpr int main_help_context = 1;
// Longest waits of the close: for a running test to complete, the pause before draining the
// transmit queue, and for that queue to empty.
constexpr qint64 close_test_wait_ms = 2000;
constexpr qint64 close_port_wait_ms = 500;
constexpr qint64 close_queue_wait_ms = 3000;
// The splash stays this long, slept through on the window's clock.
constexpr qint64 splash_ms = 2000;
constexpr const char *help_file = "Kelvora 2012.chm";

const QString closeQuestion = QStringLiteral("A test is still running.  Are you sure you want to exit Kelvora?");

// Defaults of the parts nobody installed.
LoginPart noLogin;
OptionsPart noOptions;
DashboardPart noDashboard;
FavoritesPart noFavorites;
GraphOptionsPart noGraphOptions;
SearchPart noSearch;
RunPart noRun;
ServicePart noService;

// A ribbon group: its tool bar with the group's caption under it.
QToolBar *ribbonGroup(QWidget *page, const char *objectName, const QString &caption)
{
    // The box holds the bar over its caption; only the bar is returned, and groupOf reaches the
    // box again through the bar's property.
    auto *box = new QWidget(page);
    auto *v = new QVBoxLayout(box);
    v->setContentsMargins(4, 2, 4, 0);
    v->setSpacing(0);
    auto *bar = new QToolBar(caption, box);
    bar->setObjectName(QLatin1String(objectName));
    bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    bar->setIconSize(QSize(24, 24));
    v->addWidget(bar, 1);
    auto *label = new QLabel(caption, box);
    label->setAlignment(Qt::AlignCenter);
    label->setObjectName(QLatin1String(objectName) + QStringLiteral("_caption"));
    QFont f = label->font();
    // The caption is drawn at nine tenths of the label's size, e.g. 9 pt under a 10 pt default.
    f.setPointSizeF(f.pointSizeF() * 0.9);
    label->setFont(f);
    // The caption takes the style's text colour, so it stays readable under every style.
    v->addWidget(label);
    // Inserted before the last item of the page layout, the stretch ribbonPage added, so groups
    // line up from the left; the page must have come from ribbonPage.
    static_cast<QHBoxLayout *>(page->layout())->insertWidget(page->layout()->count() - 1, box);
    // The group box goes with its tool bar (hidden, disabled).
    bar->setProperty("kv_group", QVariant::fromValue(static_cast<QObject *>(box)));
    return bar;
}

// A tool button with a standard style icon and its text under it; an empty hint makes the caption
// the tool tip.
QToolButton *ribbonButton(QToolBar *bar, const char *objectName, const QString &caption, const QString &hint,
                          QStyle::StandardPixmap icon)
{
    auto *b = new QToolButton(bar);
    b->setObjectName(QLatin1String(objectName));
    b->setText(caption);
    b->setToolTip(hint.isEmpty() ? caption : hint);
    b->setIcon(bar->style()->standardIcon(icon));
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setAutoRaise(true);
    bar->addWidget(b);
    return b;
}

// The trailing stretch added here is what ribbonGroup and the instance label insert in front of.
QWidget *ribbonPage(QTabWidget *ribbon, const char *objectName, const QString &caption)
{
    auto *page = new QWidget(ribbon);
    page->setObjectName(QLatin1String(objectName));
    auto *h = new QHBoxLayout(page);
    h->setContentsMargins(2, 2, 2, 2);
    h->setSpacing(6);
    h->addStretch(1);
    ribbon->addTab(page, caption);
    return page;
}

QWidget *groupOf(QToolBar *bar)
{
    // A bar not made by ribbonGroup has no such property, and the result is then nullptr.
    return qobject_cast<QWidget *>(bar->property("kv_group").value<QObject *>());
}

// The hint becomes the tool tip only when given.
QPushButton *navButton(QWidget *panel, const char *objectName, const QString &caption, const QString &hint = {})
{
    auto *b = new QPushButton(caption, panel);
    b->setObjectName(QLatin1String(objectName));
    if (!hint.isEmpty())
        b->setToolTip(hint);
    // Each goes to another view or starts something of its own: an entry refused in the view left is dropped.
    leavesEntryUnused(*b);
    // The panel must already have a layout; buildNavigation gives each panel one first.
    panel->layout()->addWidget(b);
    return b;
}

// The client area while no view is chosen.
class BrandPanel : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // Draws a ring with a line, the product name and a hint, centred and scaled down when the
    // panel is small.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Light grey-blue on the light styles; on the dark ones the style's own dark ground.
        const QColor window = palette().color(QPalette::Window);
        // A window colour with lightness under 128 (of 255) counts as a dark style.
        const bool dark = window.lightness() < 128;
        p.fillRect(rect(), dark ? window.darker(125) : QColor(0xf4, 0xf6, 0xf9));
        const QString name = QString::fromLatin1(ProductName).trimmed();
        const QString hint = QStringLiteral("Choose a view from the navigation bar or \"Choose Window\".");
        QFont big = font();
        big.setPointSize(20);
        big.setBold(true);
        QFont small = font();
        small.setPointSize(10);
        // Drawn smaller where the room is narrower than the name and the hint: never cut at the sides.
        const qreal needW = std::max(QFontMetricsF(big).horizontalAdvance(name), QFontMetricsF(small).horizontalAdvance(hint)) + 24;
        const qreal needH = 300;
        // The scale is never above 1: e.g. needing 500 pixels across in a 400-pixel panel gives k
        // = 0.8, and a large panel keeps natural size. 300 is the height the drawing needs.
        const qreal k = std::min({qreal(1), width() / needW, height() / needH});
        // Scaling about the panel's centre; w and h are then the panel's size in drawing units,
        // and everything below is laid out as if the panel were w by h.
        p.translate(width() / 2.0, height() / 2.0);
        p.scale(k, k);
        const qreal w = width() / k, h = height() / k;
        p.translate(-w / 2, -h / 2);
        // The ring's centre is 30 units above the middle; the name sits 75 and the hint 112 units
        // below the ring's centre.
        const QPointF c(w / 2.0, h / 2.0 - 30);
        p.setPen(QPen(dark ? window.lighter(160) : QColor(0xc9, 0xd3, 0xe0), 8));
        p.drawEllipse(c, 60, 60);
        p.drawLine(c, c + QPointF(0, -55));
        p.setFont(big);
        p.setPen(dark ? window.lighter(220) : QColor(0x9a, 0xa8, 0xba));
        p.drawText(QRectF(0, c.y() + 75, w, 40), Qt::AlignCenter, name);
        p.setFont(small);
        p.drawText(QRectF(0, c.y() + 112, w, 24), Qt::AlignCenter, hint);
    }
};

// Holds the views for the scroll area around them, filled by the shown view: at least as high as it needs,
// and as wide as it needs up to the room the views have at the window's smallest size without the tool
// panel, where every view is laid out to fit (the other views and the height the views would like for
// their width take no room).
class ViewsHost : public QWidget {
public:
    // Takes the stack as its own child and asks for a new layout whenever the shown view changes,
    // since its minimum follows the current view.
    ViewsHost(QStackedWidget *views, std::function<int()> leastRoom, QWidget *parent = nullptr)
        : QWidget(parent), views_(views), leastRoom_(std::move(leastRoom))
    {
        views->setParent(this);
        connect(views, &QStackedWidget::currentChanged, this, [this] { updateGeometry(); });
    }
    QSize minimumSizeHint() const override
    {
        // With no current view the hint is an invalid size.
        const QWidget *shown = views_->currentWidget();
        if (!shown)
            return {};
        // The larger of the view's hint and its explicit minimum, width capped by leastRoom: a
        // view wanting 1000 pixels across with 700 of room gets 700, while its height is not
        // capped and scrolls.
        QSize least = shown->minimumSizeHint().expandedTo(shown->minimumSize());
        least.setWidth(std::min(least.width(), leastRoom_()));
        return least;
    }
    // The preferred size is the minimum; the scroll area, being widget-resizable, grows the host
    // to fill its viewport.
    QSize sizeHint() const override { return minimumSizeHint(); }

protected:
    // The host has no layout: the stack is set to cover it exactly.
    void resizeEvent(QResizeEvent *) override { views_->setGeometry(rect()); }
    bool event(QEvent *e) override
    {
        // A view whose needs changed asks its holder to lay it out again: the scroll area hears of it.
        if (e->type() == QEvent::LayoutRequest)
            updateGeometry();
        return QWidget::event(e);
    }

private:
    QStackedWidget *views_;
    std::function<int()> leastRoom_;
};

// The splash image is drawn in code: a fixed 460 by 240 pixmap with an emblem at the left and two
// lines of text to its right.
QPixmap splashPixmap()
{
    QPixmap pm(460, 240);
    pm.fill(QColor(0x1f, 0x3b, 0x5c));
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0xf0, 0xb4, 0x29), 6));
    p.drawEllipse(QPointF(80, 110), 42, 42);
    p.setBrush(QColor(0xf0, 0xb4, 0x29));
    p.drawRect(QRectF(76, 60, 8, 60));
    p.setPen(Qt::white);
    QFont f = p.font();
    f.setPointSize(22);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRect(150, 70, 300, 40), Qt::AlignLeft | Qt::AlignVCenter, QString::fromLatin1(ProductName).trimmed());
    f.setPointSize(11);
    f.setBold(false);
    p.setFont(f);
    p.drawText(QRect(150, 110, 300, 30), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Varnok Engineering Labs"));
    return pm;
}

} // namespace

// Built from the product name and version macros; FormCreate sets it as window and ribbon caption,
// and it stays the title of the smooth message boxes.
QString applicationTitle()
{
    return QStringLiteral(" Varnok Engineering Labs - ") + QLatin1String(ProductName) + QStringLiteral(" - V") +
           QLatin1String(ProductVersion);
}

// With no connected instrument the serial is empty and "VKT S/N: " is followed directly by the
// rest.
QString startupCaption(const QString &serial)
{
    return QStringLiteral("VKT S/N: ") + serial + QStringLiteral(" Varnok Engineering Labs - ") +
           QLatin1String(ProductName) + QStringLiteral(" BETA - V") + QLatin1String(ProductVersion);
}

// ---- construction ----

Ttms_MainForm::Ttms_MainForm(MainWindowContext ctx, QWidget *parent)
    : QMainWindow(parent), ctx_(std::move(ctx)),
      link_(ctx_.st, ctx_.dialogs, ctx_.settings, ctx_.clock, ctx_.timers, ctx_.ports),
      accessory_(ctx_.st, ctx_.dialogs, link_), closeWait_(ctx_.timers)
{
    setObjectName(QStringLiteral("tms_MainForm"));
    // The link reports to the window through these hooks; the destructor removes them again.
    link_.setWindowHooks(this);
    // ShowSmoothMsgDlg runs its box through runModal, which by default is a blocking exec
    // returning the box's result.
    runModal = [](QDialog &d) { return d.exec(); };
    // The same 800 by 720 floor FormCanResize applies; buildViews derives the views' least room
    // from this width.
    setMinimumSize(800, 720);
    resize(1280, 800);
    // The order matters: buildViews takes the splitter buildNavigation set as central widget, and
    // buildToolPanel connects the check box buildRibbon created.
    buildRibbon();
    buildNavigation();
    buildViews();
    buildStatusBar();
    buildToolPanel();
    smart_ = new SmartMessage(this, ctx_.timers);
    registerDefaultHandlers();
    // The tick is connected here but started only in FormCreate.
    connect(&dashTimer_, &QTimer::timeout, this, &Ttms_MainForm::dashTimerTick);
    connect(&accessory_, &AccessoryController::statusMessage, this, &Ttms_MainForm::ShowSmartMessage);
}

Ttms_MainForm::~Ttms_MainForm()
{
    // The tick stops first, so no part is called on a window being destroyed; the link is marked
    // exiting before its port closes.
    dashTimer_.stop();
    link_.do_exit = true;
    link_.CloseComPort();
    link_.setWindowHooks(nullptr);
    // The data module may outlive the window.
    if (dm_)
        dm_->onWaitingChanged = nullptr;
}

// Builds the ribbon tabs and their groups, the quick-access bar in the tab corner and the caption
// strip, and sets the whole as menu widget. Parts find these controls by object name, so the names
// are what other code depends on.
void Ttms_MainForm::buildRibbon()
{
    auto *top = new QWidget(this);
    auto *topLayout = new QVBoxLayout(top);
    topLayout->setContentsMargins(0, 0, 0, 0);
    topLayout->setSpacing(0);

    ribbon_ = new QTabWidget(top);
    ribbon_->setObjectName(QStringLiteral("advtlbrpgr_main"));
    ribbon_->setDocumentMode(true);

    // Quick-access bar and help button beside the tabs.
    auto *quick = new QToolBar(ribbon_);
    quick->setObjectName(QStringLiteral("qab_main"));
    quick->setIconSize(QSize(18, 18));
    quick->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    auto *windowsBtn = new QToolButton(quick);
    windowsBtn->setObjectName(QStringLiteral("btn_windowmenu"));
    windowsBtn->setText(QStringLiteral("Choose Window"));
    windowsBtn->setToolTip(QStringLiteral("Choose Window"));
    windowsBtn->setIcon(style()->standardIcon(QStyle::SP_FileDialogListView));
    windowsBtn->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    windowsBtn->setPopupMode(QToolButton::InstantPopup);
    popmen_windows = new QMenu(windowsBtn);
    popmen_windows->setObjectName(QStringLiteral("popmen_windows"));
    // One disabled entry per view tag; wm_closewindow enables and disables them, and the action
    // data equals the index in windowMenuEntries_.
    for (int tag = 0; tag < ViewCount; ++tag) {
        QAction *a = popmen_windows->addAction(QLatin1String(windowMenuCaptions[tag]));
        a->setData(tag);
        a->setEnabled(false);
        a->setObjectName(QStringLiteral("popmen_windows_%1").arg(tag));
        connect(a, &QAction::triggered, this, [this, tag] { popmenwindows_Click(tag); });
        windowMenuEntries_ << a;
    }
    windowsBtn->setMenu(popmen_windows);
    quick->addWidget(windowsBtn);
    auto *vktBtn = new QToolButton(quick);
    vktBtn->setObjectName(QStringLiteral("btn_qkaccess"));
    vktBtn->setText(QStringLiteral("VKT"));
    vktBtn->setToolTip(QStringLiteral("VKT Memory"));
    vktBtn->setIcon(style()->standardIcon(QStyle::SP_DriveHDIcon));
    vktBtn->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    quick->addWidget(vktBtn);
    auto *helpBtn = new QToolButton(quick);
    helpBtn->setObjectName(QStringLiteral("advtlbrpgr_mainHelp"));
    helpBtn->setText(QStringLiteral("?"));
    {
        QFont f = helpBtn->font();
        f.setBold(true);
        helpBtn->setFont(f);
    }
    helpBtn->setToolTip(QStringLiteral("Help"));
    connect(helpBtn, &QToolButton::clicked, this, &Ttms_MainForm::advtlbrpgr_mainHelpClick);
    quick->addWidget(helpBtn);
    ribbon_->setCornerWidget(quick, Qt::TopRightCorner);

    // "&Options"
    QWidget *opts = ribbonPage(ribbon_, "advtlbrpg_options", QStringLiteral("&Options"));
    QToolBar *appearance = ribbonGroup(opts, "advtlbr_appearance", QStringLiteral("Appearance"));
    {
        auto *w = new QWidget(appearance);
        auto *g = new QVBoxLayout(w);
        g->setContentsMargins(2, 0, 2, 0);
        g->setSpacing(2);
        auto *row = new QHBoxLayout;
        row->addWidget(new QLabel(QStringLiteral("Style:"), w));
        auto *styleList = new QComboBox(w);
        styleList->setObjectName(QStringLiteral("cb_appstyle"));
        styleList->addItem(QStringLiteral("Windows Theme"));
        row->addWidget(styleList, 1);
        g->addLayout(row);
        // Its toggled signal shows and hides the tool panel dock, connected in buildToolPanel.
        toolPanelBox_ = new QCheckBox(QStringLiteral("Tool Settings  Panel"), w);
        toolPanelBox_->setObjectName(QStringLiteral("advchkbx_toolpanel"));
        toolPanelBox_->setProperty("tag", 1);
        g->addWidget(toolPanelBox_);
        auto *techsup = new QCheckBox(QStringLiteral("Tech Support Display"), w);
        techsup->setObjectName(QStringLiteral("advchkbx_techsup"));
        g->addWidget(techsup);
        appearance->addWidget(w);
    }
    QToolBar *comms = ribbonGroup(opts, "advtlbr_comms", QStringLiteral("Communications"));
    {
        auto *w = new QWidget(comms);
        auto *g = new QVBoxLayout(w);
        g->setContentsMargins(2, 0, 2, 0);
        portList_ = new PortListBox(link_, w);
        g->addWidget(portList_);
        instrumentName_ = new QLabel(w);
        instrumentName_->setObjectName(QStringLiteral("lbl_vktname"));
        g->addWidget(instrumentName_);
        comms->addWidget(w);
        connect(ribbonButton(comms, "advglbtn_scanports", QStringLiteral("Scan for Ports"), QString(),
                             QStyle::SP_BrowserReload),
                &QToolButton::clicked, this, [this] { link_.advglbtn_scanportsClick(); });
    }
    QToolBar *save = ribbonGroup(opts, "advtlbr_saveopts", QStringLiteral("Registry"));
    ribbonButton(save, "act_saveoptions", QStringLiteral("Save Options"), QString(), QStyle::SP_DialogSaveButton);
    auto *instance = new QLabel(opts);
    instance->setObjectName(QStringLiteral("lbl_instance"));
    // The instance label goes after the groups, before the page's stretch.
    static_cast<QHBoxLayout *>(opts->layout())->insertWidget(opts->layout()->count() - 1, instance);

    // "&Calibration"
    QWidget *cal = ribbonPage(ribbon_, "advtlbrpg_calibration", QStringLiteral("&Calibration"));
    QToolBar *calibrate = ribbonGroup(cal, "advtlbr_cal", QStringLiteral("Calibrate"));
    // Each calibration button carries a tag property: 1 torque, 2 temperature, 3 pressure; the
    // bounce button also gets 2.
    for (auto [name, caption, tag] : {std::tuple{"advglwbtn_caltorque", "Torque", 1},
                                      std::tuple{"advglwbtn_caltmpt", "Temperature", 2},
                                      std::tuple{"advglwbtn_calpress", "Pressure", 3}})
        ribbonButton(calibrate, name, QLatin1String(caption), QString(), QStyle::SP_DialogApplyButton)->setProperty("tag", tag);
    ribbonButton(calibrate, "advglwbtn_calbounce", QStringLiteral("Bounce"), QString(), QStyle::SP_ArrowUp)->setProperty("tag", 2);
    QToolBar *calchk = ribbonGroup(cal, "advtlbr_calchk", QStringLiteral("Calibration Checks"));
    {
        QToolButton *lin = ribbonButton(calchk, "advglwbtn_callinearity", QStringLiteral("Linearity"), QString(),
                                        QStyle::SP_FileDialogDetailedView);
        lin->setProperty("tag", 1);
        // Created hidden and disabled; nothing shows it.
        calchk->actions().last()->setVisible(false);
        lin->setEnabled(false);
        auto *w = new QWidget(calchk);
        auto *g = new QVBoxLayout(w);
        g->setContentsMargins(2, 0, 2, 0);
        g->addWidget(new QLabel(QStringLiteral("Torque Multiplier"), w));
        auto *dd = new QComboBox(w);
        dd->setObjectName(QStringLiteral("tqmult_dd"));
        dd->setEditable(true);
        dd->setMinimumContentsLength(8);
        g->addWidget(dd);
        calchk->addWidget(w);
        ribbonButton(calchk, "AdvTRQ_GlowBttn", QStringLiteral("Torque Multiplier"),
                     QStringLiteral("Torque Multiplier &  Confidence of Fit Utilities"), QStyle::SP_FileDialogContentsView);
    }

    // "&Security/Database"
    QWidget *sec = ribbonPage(ribbon_, "advtlbrpg_security", QStringLiteral("&Security/Database"));
    QToolBar *admin = ribbonGroup(sec, "advtlbr_admin", QStringLiteral("Administrator"));
    ribbonButton(admin, "advglwbtn_users", QStringLiteral("Add/Edit Users"), QString(), QStyle::SP_DirHomeIcon);
    connect(ribbonButton(admin, "advglwbtn_dbopts", QStringLiteral("Database"), QString(), QStyle::SP_DriveNetIcon),
            &QToolButton::clicked, this, &Ttms_MainForm::advglwbtn_dboptsClick);
    ribbonButton(admin, "advglbtn_policy", QStringLiteral("Policies"), QString(), QStyle::SP_FileDialogInfoView);
    connect(ribbonButton(admin, "advglbtn_dbutils", QStringLiteral("Database Utilities"), QString(),
                         QStyle::SP_DriveFDIcon),
            &QToolButton::clicked, this, &Ttms_MainForm::advglbtn_dbutilsClick);
    // The minimum width is set on the group's box, reached through groupOf.
    groupOf(admin)->setMinimumWidth(229);
    QToolBar *users = ribbonGroup(sec, "advtlbr_users", QStringLiteral("User"));
    ribbonButton(users, "advglwbtn_chngpw", QStringLiteral("Change Password"), QString(), QStyle::SP_DialogResetButton);
    ribbonButton(users, "advglwbtn_ownsettings", QStringLiteral("Log in as New User"), QString(),
                 QStyle::SP_DialogYesButton);
    QToolBar *header = ribbonGroup(sec, "advtlbr_header", QStringLiteral("Header Setup"));
    connect(ribbonButton(header, "advglwbtn_primdata", QStringLiteral("Test Header Data"), QString(),
                         QStyle::SP_FileDialogDetailedView),
            &QToolButton::clicked, this, &Ttms_MainForm::advglwbtn_primdataClick);

    // "Lip Seal"
    QWidget *seal = ribbonPage(ribbon_, "advtlbrpg_lipseal", QStringLiteral("Lip Seal"));
    QToolBar *current = ribbonGroup(seal, "advtlbr_lipseal", QStringLiteral("Current Lip Seal"));
    {
        auto *w = new QWidget(current);
        auto *g = new QGridLayout(w);
        g->setContentsMargins(2, 0, 6, 0);
        g->setVerticalSpacing(1);
        auto label = [&](const char *name, int row, int col) {
            auto *l = new QLabel(w);
            l->setObjectName(QLatin1String(name));
            l->setMinimumWidth(70);
            g->addWidget(l, row, col);
            return l;
        };
        g->addWidget(new QLabel(QStringLiteral("S/N:"), w), 0, 0);
        label("lbl_seal", 0, 1);
        g->addWidget(new QLabel(QStringLiteral("Usage:"), w), 1, 0);
        label("lbl_days", 1, 1);
        g->addWidget(new QLabel(QStringLiteral("Days"), w), 1, 2);
        label("lbl_hhmmss", 1, 3);
        g->addWidget(new QLabel(QStringLiteral("hh:mm:ss"), w), 1, 4);
        g->addWidget(new QLabel(QStringLiteral("Installed:"), w), 2, 0);
        label("lbl_installed", 2, 1);
        g->addWidget(new QLabel(QStringLiteral("Reminder:"), w), 0, 3);
        auto *spin = new QSpinBox(w);
        spin->setObjectName(QStringLiteral("spn_reminder"));
        spin->setRange(0, 30);
        g->addWidget(spin, 0, 4);
        current->addWidget(w);
        ribbonButton(current, "advglwbtn_sealhist", QStringLiteral("Seal History"),
                     QStringLiteral("Show Seal History for this S/N"), QStyle::SP_FileDialogInfoView);
        ribbonButton(current, "advglwbtn_sealreset", QStringLiteral("Reset Seal Info"),
                     QStringLiteral("New Seal Installed: Reset Lip Seal Info"), QStyle::SP_DialogResetButton);
    }

    // The ribbon is fixed at its height once every page is filled, so it never stretches with the
    // window.
    ribbon_->setFixedHeight(ribbon_->sizeHint().height());
    topLayout->addWidget(ribbon_);
    ribbonCaption_ = new QLabel(top);
    ribbonCaption_->setObjectName(QStringLiteral("lbl_ribboncaption"));
    ribbonCaption_->setAlignment(Qt::AlignCenter);
    ribbonCaption_->setStyleSheet(QStringLiteral("QLabel { background: #1f3b5c; color: white; padding: 3px; }"));
    // Created after the ribbon but inserted at index 0, so the caption strip sits above the tabs.
    topLayout->insertWidget(0, ribbonCaption_);
    setMenuWidget(top);
}

void Ttms_MainForm::buildNavigation()
{
    // This splitter becomes the central widget; buildViews adds the view area as its second pane.
    auto *split = new QSplitter(Qt::Horizontal, this);
    split->setObjectName(QStringLiteral("spl_main"));
    split->setChildrenCollapsible(false);
    advnvbr_Main = new QToolBox(split);
    advnvbr_Main->setObjectName(QStringLiteral("advnvbr_Main"));
    advnvbr_Main->setMinimumWidth(390);
    // Four panels in the order of navCaptions, the order navigationPanel indexes and helpContext
    // maps onto navHelpContexts.
    for (int i = 0; i < 4; ++i) {
        auto *panel = new QWidget(advnvbr_Main);
        panel->setObjectName(QLatin1String(navNames[i]));
        auto *v = new QVBoxLayout(panel);
        v->setContentsMargins(4, 4, 4, 4);
        advnvbr_Main->addItem(panel, QLatin1String(navCaptions[i]));
        navPanels_ << panel;
    }
    // DASHBOARD: the dashboard's area.
    dashboardArea_ = new QWidget(navPanels_[0]);
    dashboardArea_->setObjectName(QStringLiteral("fram_dashboard1"));
    new QVBoxLayout(dashboardArea_);
    dashboardArea_->layout()->setContentsMargins(0, 0, 0, 0);
    navPanels_[0]->layout()->addWidget(dashboardArea_);
    // FAVORITES
    auto *favs = new QListWidget(navPanels_[1]);
    favs->setObjectName(QStringLiteral("aolist_favs"));
    navPanels_[1]->layout()->addWidget(favs);
    navButton(navPanels_[1], "favrun", QStringLiteral("Run Favorite"));
    navButton(navPanels_[1], "favdel", QStringLiteral("Delete Favorite"));
    // Tests
    navButton(navPanels_[2], "testlist_btn", QStringLiteral("Run Quick Test Templates"),
              QStringLiteral("View saved Quick Test templates"));
    navButton(navPanels_[2], "testwiz_btn", QStringLiteral("Quick Test Template Wizard"),
              QStringLiteral("Creat new Quick Test templates"));
    navButton(navPanels_[2], "QickstepList_btn", QStringLiteral("Build/Run Step Test Templates"),
              QStringLiteral("List saved Quick Test Templates "));
    navButton(navPanels_[2], "kznlist_btn", QStringLiteral("Build/Run KESTUN Programs"),
              QStringLiteral("List saved and create new KESTUN Programs"));
    // The stretch keeps the test commands at the top of the panel.
    static_cast<QVBoxLayout *>(navPanels_[2]->layout())->addStretch(1);
    // DATA: the search fields come from the search part.
    auto *fields = new QWidget(navPanels_[3]);
    fields->setObjectName(QStringLiteral("pnl_searchfields"));
    new QVBoxLayout(fields);
    fields->layout()->setContentsMargins(0, 0, 0, 0);
    navPanels_[3]->layout()->addWidget(fields);
    navButton(navPanels_[3], "datasrch_btn", QStringLiteral("Find Data"));
    navButton(navPanels_[3], "datafldclr_btn", QStringLiteral("Clear Fields"));
    static_cast<QVBoxLayout *>(navPanels_[3]->layout())->addStretch(1);
    split->addWidget(advnvbr_Main);
    setCentralWidget(split);
}

void Ttms_MainForm::buildViews()
{
    // Relies on buildNavigation having set the splitter as the central widget.
    auto *split = static_cast<QSplitter *>(centralWidget());
    // The views scroll where the navigation bar and the tool panel leave them less than they need: none is
    // ever squeezed under its neighbours.
    auto *host = new QScrollArea(split);
    host->setObjectName(QStringLiteral("scrl_views"));
    host->setFrameShape(QFrame::NoFrame);
    host->setWidgetResizable(true);
    views_ = new QStackedWidget(host);
    views_->setObjectName(QStringLiteral("views"));
    // Each view starts as a placeholder page; setViewWidget swaps in the real view at the same
    // stack index.
    for (int tag = 0; tag < ViewCount; ++tag) {
        auto *page = new QWidget(views_);
        page->setObjectName(QLatin1String(viewNames[tag]));
        page->setProperty("tag", tag);
        // Until the view's issue puts its widget here (screenshots skip such pages).
        page->setProperty("kv_placeholder", true);
        views_->addWidget(page);
        viewPages_ << page;
    }
    // The brand panel comes after the six pages and is shown first; ShowFrame falls back to it for
    // any tag it does not know.
    noView_ = new BrandPanel(views_);
    noView_->setObjectName(QStringLiteral("pnl_noview"));
    views_->addWidget(noView_);
    views_->setCurrentWidget(noView_);
    // What is left beside the navigation bar at the window's smallest width.
    auto leastRoom = [this, split] {
        // e.g. minimum width 800, navigation bar 390 and a 5-pixel handle leave 405 pixels for the
        // views.
        return minimumWidth() - std::max(advnvbr_Main->minimumWidth(), advnvbr_Main->minimumSizeHint().width()) - split->handleWidth();
    };
    host->setWidget(new ViewsHost(views_, leastRoom, host));
    split->addWidget(host);
    // Only the view pane grows when the window widens; the navigation bar keeps its width.
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
}

void Ttms_MainForm::buildStatusBar()
{
    // Panels 0 to 3 are time, date, user and test status; the test panel, with no minimum width,
    // gets stretch 1 and takes the rest of the bar.
    static constexpr const char *names[4] = {"stpnl_time", "stpnl_date", "stpnl_user", "stpnl_test"};
    static constexpr int widths[4] = {90, 110, 140, 0};
    for (int i = 0; i < 4; ++i) {
        auto *l = new QLabel(this);
        l->setObjectName(QLatin1String(names[i]));
        l->setMinimumWidth(widths[i]);
        l->setContentsMargins(4, 0, 4, 0);
        statusBar()->addWidget(l, i == 3 ? 1 : 0);
        statusPanels_ << l;
    }
    statusPanels_[2]->setText(QStringLiteral("User: "));
    statusPanels_[3]->setText(QStringLiteral("Test Not Running"));
    databasePanel_ = new QLabel(this);
    databasePanel_->setObjectName(QStringLiteral("stpnl_database"));
    databasePanel_->setContentsMargins(4, 0, 4, 0);
    databasePanel_->setStyleSheet(QStringLiteral("QLabel { color: #a00000; font-weight: bold; }"));
    // A permanent widget, so temporary status messages such as close notes and repeated faults
    // never hide it; it stays hidden until showDatabasePanel has something to report.
    statusBar()->addPermanentWidget(databasePanel_);
    databasePanel_->hide();
}

void Ttms_MainForm::attachDataModule(TQorDataModule1 &dm)
{
    dm_ = &dm;
    // The data module reports the loss and the return of its connection through this callback; the
    // destructor clears it because the module may outlive the window.
    dm.onWaitingChanged = [this](bool waiting) { databaseWaiting(waiting); };
}

void Ttms_MainForm::databaseWaiting(bool waiting)
{
    databaseWaiting_ = waiting;
    showDatabasePanel();
    // databaseBack is emitted on every report of recovery, whether or not a loss was reported
    // before.
    if (!waiting)
        emit databaseBack();
}

void Ttms_MainForm::runRowsWaiting(int kept, int inMemory, const QString &inMemoryWhy, const QString &files)
{
    // The number shown is kept rows plus rows held only in memory: kept 3 and inMemory 2 show
    // "Waiting for database (5)", and the tip splits them back into 3 and 2.
    runRowsWaiting_ = kept + inMemory;
    runRowsInMemory_ = inMemory;
    runRowsInMemoryWhy_ = inMemoryWhy;
    runRowsFiles_ = files;
    showDatabasePanel();
}

// Waiting run rows take the text before a lost connection; the panel hides only when neither
// holds, keeping its last text and tip while hidden.
void Ttms_MainForm::showDatabasePanel()
{
    // Short: it shares the bar with the run's status at the smallest window size; the tip says it all.
    if (runRowsWaiting_ > 0) {
        databasePanel_->setText(QStringLiteral("Waiting for database (%1)").arg(runRowsWaiting_));
        const int kept = runRowsWaiting_ - runRowsInMemory_;
        QString tip = QStringLiteral("The database does not take the test's rows.");
        if (kept > 0)
            tip += QStringLiteral(" %1 kept in %2 and stored as soon as it does.")
                       .arg(countText(kept, QStringLiteral("row is"), QStringLiteral("rows are")),
                            runRowsFiles_.isEmpty() ? QStringLiteral("their rows file") : runRowsFiles_);
        if (runRowsInMemory_ > 0)
            tip += QStringLiteral(" %1 in memory only: no folder takes a file of them (%2).")
                       .arg(countText(runRowsInMemory_, QStringLiteral("row is"), QStringLiteral("rows are")), runRowsInMemoryWhy_);
        databasePanel_->setToolTip(tip);
    } else if (databaseWaiting_) {
        databasePanel_->setText(QStringLiteral("Waiting for database"));
        databasePanel_->setToolTip(QStringLiteral("The connection to the database was lost; it is opened again as soon as "
                                                  "the server answers."));
    }
    databasePanel_->setVisible(runRowsWaiting_ > 0 || databaseWaiting_);
}

void Ttms_MainForm::buildToolPanel()
{
    toolPanelDock_ = new QDockWidget(QStringLiteral("Tool Settings"), this);
    toolPanelDock_->setObjectName(QStringLiteral("advtlpnltb_genstngs"));
    // Without close, float or move features the dock shows and hides only through the "Tool
    // Settings Panel" check box.
    toolPanelDock_->setFeatures(QDockWidget::NoDockWidgetFeatures);
    auto *scroll = new QScrollArea(toolPanelDock_);
    scroll->setWidgetResizable(true);
    // The groups are laid out to the panel's width: it scrolls up and down only.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    toolPanel_ = new QWidget(scroll);
    toolPanel_->setObjectName(QStringLiteral("pnl_toolsettings"));
    auto *v = new QVBoxLayout(toolPanel_);
    // The three groups start empty and hidden; a part fills each one and shows it.
    for (auto [name, caption] : {std::pair{"grp_dataformats", "Data Formats"}, std::pair{"grp_temperature", "Temperature"},
                                 std::pair{"grp_tests", "Tests"}}) {
        auto *g = new QGroupBox(QLatin1String(caption), toolPanel_);
        g->setObjectName(QLatin1String(name));
        new QVBoxLayout(g);
        g->hide(); // shown by the part that fills it
        v->addWidget(g);
    }
    auto *vkt = new QGroupBox(QStringLiteral("VKT Name"), toolPanel_);
    vkt->setObjectName(QStringLiteral("grp_vktname"));
    auto *vv = new QVBoxLayout(vkt);
    trace_ = new TracePanel(link_.DebugMemo(), ctx_.dialogs, ctx_.clock, vkt);
    // The trace panel's policy check asks the login about the dock's object name.
    trace_->policyCheck = [this] { return permits(toolPanelDock_->objectName()); };
    trace_->setMinimumHeight(200);
    vv->addWidget(trace_);
    // Stretch 1 lets the "VKT Name" group take the height the other groups leave.
    v->addWidget(vkt, 1);
    scroll->setWidget(toolPanel_);
    toolPanelDock_->setWidget(scroll);
    toolPanelDock_->setMinimumWidth(300);
    addDockWidget(Qt::RightDockWidgetArea, toolPanelDock_);
    toolPanelDock_->hide();
    connect(toolPanelBox_, &QCheckBox::toggled, toolPanelDock_, &QDockWidget::setVisible);
}

void Ttms_MainForm::registerDefaultHandlers()
{
    // linkMsg builds a handler that forwards one message number, with its parameters, to the link.
    auto linkMsg = [this](int msg) { return [this, msg](qintptr w, qintptr l) -> qintptr { return link_.handleMessage(msg, w, l); }; };
    handlers_[wm_writemem] = linkMsg(wm_writemem);
    handlers_[wm_ResendReadMem] = linkMsg(wm_ResendReadMem);
    handlers_[wm_gototmpt] = [this](qintptr w, qintptr l) -> qintptr { return accessory_.handleMessage(wm_gototmpt, w, l); };
    // wParam is a view tag; lParam 1 enables its window-menu entry and any other value disables
    // it.
    handlers_[wm_closewindow] = [this](qintptr w, qintptr l) -> qintptr {
        WMWindowMenu(w, l);
        return 0;
    };
    // The Quick Test list command, as its button runs it.
    handlers_[wm_showtests] = [this](qintptr, qintptr) -> qintptr {
        if (QAbstractButton *b = command(QStringLiteral("testlist_btn")))
            b->click();
        return 0;
    };
    // run() is looked up at each message, so a run part installed after construction receives it.
    handlers_[wm_executetest] = [this](qintptr w, qintptr) { return run().WMExecuteTest(w); };
    // Outside a run the completion message is dropped and 0 returned.
    handlers_[wm_testcomplete] = [this](qintptr w, qintptr) -> qintptr {
        // Only while a run is in progress.
        return run().isTestRunning(ctx_.st) ? run().WMTestComplete(w) : 0;
    };
    handlers_[wm_updatePIDpar] = [this](qintptr, qintptr) -> qintptr {
        dashboard().WMupdatePIDpar();
        return 0;
    };
}

void Ttms_MainForm::installParts(const MainWindowParts &parts)
{
    // parts_ is replaced before attaching, so a part's attach already sees the other new parts
    // through the accessors. Only parts that changed are attached: installing the same set again
    // attaches nothing, and a null entry leaves the default in use.
    const MainWindowParts old = parts_;
    parts_ = parts;
    MainWindowPart *list[] = {parts.login, parts.options, parts.dashboard, parts.favorites,
                              parts.graphOptions, parts.search, parts.run, parts.service};
    MainWindowPart *oldList[] = {old.login, old.options, old.dashboard, old.favorites,
                                 old.graphOptions, old.search, old.run, old.service};
    for (size_t i = 0; i < std::size(list); ++i)
        if (list[i] && list[i] != oldList[i])
            list[i]->attach(*this);
}

// Each accessor returns the installed part or its shared do-nothing default, never null.
LoginPart &Ttms_MainForm::login() const { return parts_.login ? *parts_.login : noLogin; }
OptionsPart &Ttms_MainForm::options() const { return parts_.options ? *parts_.options : noOptions; }
DashboardPart &Ttms_MainForm::dashboard() const { return parts_.dashboard ? *parts_.dashboard : noDashboard; }
FavoritesPart &Ttms_MainForm::favorites() const { return parts_.favorites ? *parts_.favorites : noFavorites; }
GraphOptionsPart &Ttms_MainForm::graphOptions() const
{
    return parts_.graphOptions ? *parts_.graphOptions : noGraphOptions;
}
SearchPart &Ttms_MainForm::search() const { return parts_.search ? *parts_.search : noSearch; }
RunPart &Ttms_MainForm::run() const { return parts_.run ? *parts_.run : noRun; }
ServicePart &Ttms_MainForm::service() const { return parts_.service ? *parts_.service : noService; }

// ---- composition helpers ----

void Ttms_MainForm::setViewWidget(int tag, QWidget *view)
{
    // A tag out of range or a null widget is ignored.
    if (tag < 0 || tag >= ViewCount || !view)
        return;
    QWidget *old = viewPages_[tag];
    const bool current = views_->currentWidget() == old;
    view->setProperty("tag", tag);
    const int index = views_->indexOf(old);
    // The new view takes the old page's index before the old page is removed, so the stack order
    // holds; if the old page was showing, the new view is made current again.
    views_->insertWidget(index, view);
    views_->removeWidget(old);
    // Deletion is deferred to the event loop.
    old->deleteLater();
    viewPages_[tag] = view;
    if (current)
        views_->setCurrentWidget(view);
}

QWidget *Ttms_MainForm::viewWidget(int tag) const
{
    return tag >= 0 && tag < ViewCount ? viewPages_[tag] : nullptr;
}

void Ttms_MainForm::setDashboardWidget(QWidget *dashboard)
{
    // Every earlier widget in the dashboard area is deleted with its layout item; the area then
    // holds only the new dashboard.
    while (QLayoutItem *item = dashboardArea_->layout()->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    dashboard->setParent(dashboardArea_);
    dashboardArea_->layout()->addWidget(dashboard);
}

QWidget *Ttms_MainForm::navigationPanel(int index) const
{
    // Index 3 gives the inner search-fields container, not the DATA panel, so the search part
    // fills the area above "Find Data".
    if (index == 3)
        return navPanels_[3]->findChild<QWidget *>(QStringLiteral("pnl_searchfields"));
    return index >= 0 && index < navPanels_.size() ? navPanels_[index] : nullptr;
}

QAbstractButton *Ttms_MainForm::command(const QString &objectName) const
{
    // Any button in the window's tree with that object name, on the ribbon, the navigation bar or
    // a part's widget; with repeated names it returns one of them.
    return findChild<QAbstractButton *>(objectName);
}

QToolBar *Ttms_MainForm::ribbonToolBar(const QString &objectName) const { return findChild<QToolBar *>(objectName); }

QWidget *Ttms_MainForm::toolPanel() const { return toolPanel_; }

QLabel *Ttms_MainForm::statusPanel(int index) const
{
    return index >= 0 && index < statusPanels_.size() ? statusPanels_[index] : nullptr;
}

void Ttms_MainForm::setStatusText(int index, const QString &text)
{
    if (QLabel *l = statusPanel(index))
        l->setText(text);
}

void LoginPart::setControlEnabled(QWidget *control, bool enabled)
{
    // Enabling needs both the request and the login's permission for the object name; disabling
    // needs neither.
    control->setEnabled(enabled && allows(control->objectName()));
}

void Ttms_MainForm::setControlEnabled(QWidget *control, bool enabled)
{
    // A null control, such as a tool bar that is not found, is ignored.
    if (!control)
        return;
    login().setControlEnabled(control, enabled);
}

bool Ttms_MainForm::allows(const QString &objectName) const { return login().allows(objectName); }

bool Ttms_MainForm::permits(const QString &control) { return login().permits(control); }

QString Ttms_MainForm::viewCommand(int tag)
{
    return tag >= 0 && tag < ViewCount ? QLatin1String(viewCommands[tag]) : QString();
}

void Ttms_MainForm::policiesApplied()
{
    // When the current view's command is no longer allowed, the window moves away. The data and
    // graph view has no command and qualifies when its menu entry is enabled; the search view also
    // needs its command allowed. With neither, ShowFrame(-1) shows the brand panel.
    const QString opener = viewCommand(currentFrame_);
    if (!opener.isEmpty() && !allows(opener)) {
        // To a view that holds what it shows: the data and graph view while it shows a run (its Close
        // empties it), else the stored runs' list while it is filled, else none.
        int to = -1;
        for (int tag : {int(DataGraphView), int(DataSearchView)})
            if (to < 0 && windowMenuEntryEnabled(tag) && (viewCommand(tag).isEmpty() || allows(viewCommand(tag))))
                to = tag;
        ShowFrame(to);
    }
    emit policiesChanged();
}

// ---- window messages ----

void Ttms_MainForm::setHandler(int msg, Handler handler)
{
    // An empty handler removes the entry, so send returns 0 for that message afterwards.
    if (handler)
        handlers_[msg] = std::move(handler);
    else
        handlers_.remove(msg);
}

qintptr Ttms_MainForm::send(int msg, qintptr wParam, qintptr lParam)
{
    // The last wm_Execframe parameters are kept even when no handler takes the message.
    if (msg == wm_Execframe)
        lastExecframe_ = std::pair{wParam, lParam};
    const auto it = handlers_.constFind(msg);
    // A message without a handler returns 0.
    if (it == handlers_.constEnd())
        return 0;
    const Handler h = it.value(); // a handler may replace itself
    return h(wParam, lParam);
}

// ---- creation ----

void Ttms_MainForm::FormCreate()
{
    SharedState &st = ctx_.st;
    // 1
    st.zkstarting = true;
    // The calibration group is disabled and its box hidden from creation on.
    QToolBar *cal = ribbonToolBar(QStringLiteral("advtlbr_cal"));
    cal->setEnabled(false);
    groupOf(cal)->hide();
    // 2
    title_ = applicationTitle();
    // 3
    kzn_cmds = false;
    do_exit = false;
    // 4
    fillDataPaths(st);
    for (const DataSubFolder f : {DataSubFolder::Root, DataSubFolder::GraphOption, DataSubFolder::PLlog})
        makeDataFolder(f); // a folder that cannot be made shows when it is used
    // 5: the help file lies beside the program (none ships).
    // 7
    link_.lastcmd.clear();
    st.transmit_buffer.clear();
    st.porttype = 0;
    link_.badpcktcnt = 0;
    link_.get_tmpt_cnt = 0;
    // 8
    link_.ScanForPorts();
    // 9
    ctx_.settings.CreateNewRegIniFile(false, QString());
    // 10
    advnvbr_Main->setCurrentIndex(0);
    // 11
    options().SetAppStyle(0, 1);
    // 12
    st.zk_ver = QLatin1String(ProductVersion);
    // 13: the lip seal's clock started when the service part was installed.
    // 14
    dashTimer_.stop();
    // From here the one-second tick runs until FormClose or the destructor stops it; updateClock
    // fills time and date at once rather than after the first second.
    dashTimer_.setInterval(1000);
    dashTimer_.start();
    updateClock();
    // 15: the view pages carry their tags (buildViews).
    setWindowTitle(title_);
    // The caption strip shows the same title as the window.
    ribbonCaption_->setText(title_);
}

void Ttms_MainForm::dashTimerTick()
{
    // Each second: the clock, then the run part's tick, then the seal usage.
    updateClock();
    run().DashTimerTick();
    service().sealTick();
}

void Ttms_MainForm::updateClock()
{
    const QDateTime now = ctx_.clock.now();
    // Status panels 0 and 1 take the locale's short time and date.
    statusPanels_[0]->setText(QLocale().toString(now.time(), QLocale::ShortFormat));
    statusPanels_[1]->setText(QLocale().toString(now.date(), QLocale::ShortFormat));
}

// ---- show ----

void Ttms_MainForm::openMemoryLog()
{
    QString why;
    // A log that does not open is reported but does not stop the start; the error log file follows
    // the state's log path either way.
    if (!OpenMemoryLog(ctx_.st, ctx_.clock, &why))
        ctx_.dialogs.information(QStringLiteral("EInOutError error raised, with message : ") + why);
    setQORErrorLogFile(ctx_.st.LogPathAndFileName);
}

QString Ttms_MainForm::connectionText() const
{
    // Empty without a data module or when resolving the connection throws, so storing it never
    // fails.
    if (!dm_)
        return {};
    try {
        return dm_->resolvedConnection().description.toText();
    } catch (const std::exception &) {
        return {};
    }
}

bool Ttms_MainForm::FormShow()
{
    // starting_ keeps closeEvent and endSession from closing during the steps; a close they kept
    // is queued once the steps return true, and dropped when they return false.
    starting_ = true;
    const bool goOn = showSteps();
    starting_ = false;
    if (goOn && closeRequested_)
        QTimer::singleShot(0, this, &QWidget::close);
    return goOn;
}

bool Ttms_MainForm::showSteps()
{
    SharedState &st = ctx_.st;
    // shown_ is set first, so closeEvent counts the window as shown even when the steps stop
    // early.
    shown_ = true;
    // 1
    openMemoryLog();
    // 2
    setCaption(title_);
    // 3
    dbConnected_ = dm_ && dm_->DatabaseConnected(ConnectionRole::Security);
    // 4
    if (!dbConnected_)
        advglwbtn_dboptsClick();
    if (!dbConnected_) {
        // No database: no login, no instrument search, no restored options.
        CommCtrlSetup(false);
        // Item 3 is the DATA panel, which needs the database.
        advnvbr_Main->setItemEnabled(3, false);
        st.zkstarting = false;
        emit startupDone();
        return true;
    }
    // 5
    ctx_.settings.SaveConnection(connectionText());
    // 6
    login().SetupDatabase();
    // 7
    if (!login().DoLogin(true))
        return false;
    setStatusText(2, QStringLiteral("User: ") + st.curr_user);
    // 8
    {
        QSplashScreen splash(splashPixmap());
        splash.setObjectName(QStringLiteral("frm_splash"));
        splash.showMessage(QLatin1String(ProductName) + QStringLiteral("\nVersion ") + QLatin1String(ProductVersion),
                           Qt::AlignBottom | Qt::AlignRight, Qt::white);
        splash.show();
        // repaint draws the splash at once, before the blocking sleep.
        splash.repaint();
        ctx_.clock.sleepMs(splash_ms);
        splash.close();
    }
    // 9
    ctx_.settings.CreateNewRegIniFile(st.vktconnected, st.currentMemRec.UnitSerNo);
    // 10
    dbConnected_ = dm_->DatabaseConnected(ConnectionRole::DataModule);
    dm_->db_connected = dbConnected_;
    if (dbConnected_)
        dm_->UpdateDbaseLevel();
    // 11
    loadGeometries();
    // 12
    favorites().InitFavorites();
    // 13
    CommCtrlSetup(false);
    // 14
    advnvbr_Main->setItemEnabled(3, dbConnected_);
    // 15
    dashboard().setTemperatureEntry(options().defaultTemperatureText());
    // 16
    st.zkstarting = false;
    // 17
    link_.VKTPort();
    // 18
    VKTsettingsAplication();
    // 19
    setCaption(startupCaption(st.vktconnected ? st.currentMemRec.UnitSerNo : QString()));
    // 20: a copy that found nothing leaves the record of the copy that holds a port alone.
    if (link_.activeport > 0)
        PutActivePortinregistry(link_.activeport);
    // 21
    ctx_.settings.SaveConnection(connectionText());
    // 22
    search().populateTestNameComboBox();
    // 23
    graphOptions().loadGraphOptions(st.GraphOption_path);
    emit startupDone();
    return true;
}

void Ttms_MainForm::loadGeometries()
{
    try {
        const std::vector<GeometryRow> rows = dm_->Geometries();
        // A stored index outside the rows falls back to the first row, or -1 when there are none:
        // stored 7 with 3 rows gives 0. Only a valid index copies bob, src and smc into the shared
        // state.
        int index = ctx_.settings.ReadIniSettings(rtInteger, QStringLiteral("Options"), QStringLiteral("Geometry"), 0).toInt();
        if (index < 0 || index >= int(rows.size()))
            index = rows.empty() ? -1 : 0;
        if (index >= 0) {
            const GeometryRow &g = rows[size_t(index)];
            ctx_.st.geometry.bob = g.bob;
            ctx_.st.geometry.src = g.src;
            ctx_.st.geometry.smc = g.smc;
        }
        // The dashboard gets every row and the chosen index, possibly -1, then its change handler
        // runs.
        dashboard().setGeometries(rows, index);
        dashboard().geometryChanged();
    } catch (const std::exception &e) {
        // An exception from the table or the settings is shown as a geometry table error, and the
        // start goes on.
        ctx_.dialogs.error(QStringLiteral("Geometry Table Error: ") + QString::fromLocal8Bit(e.what()));
    }
}

QSize Ttms_MainForm::FormCanResize(const QSize &requested)
{
    // Clamps a request to the 800 by 720 floor: 640 by 900 becomes 800 by 900.
    return {qMax(requested.width(), 800), qMax(requested.height(), 720)};
}

// ---- close ----

void Ttms_MainForm::closeEvent(QCloseEvent *event)
{
    // After a successful FormClose, later close events pass straight through.
    if (closeAccepted_) {
        event->accept();
        return;
    }
    // A request during the start-up steps is kept until they have run (the instrument search and the
    // stores are not left half done).
    if (starting_) {
        closeRequested_ = true;
        event->ignore();
        return;
    }
    // A second request while the close runs is ignored.
    if (closing_ || !shown_) {
        // Before the window was shown there is nothing to close down, so the event is accepted
        // without FormClose.
        if (!shown_)
            event->accept();
        else
            event->ignore();
        return;
    }
    // closing_ brackets FormClose, so a close asked from inside its dialogs is ignored;
    // FormClose's result decides the event and closeAccepted_.
    closing_ = true;
    const bool ok = FormClose();
    closing_ = false;
    closeAccepted_ = ok;
    if (ok)
        event->accept();
    else
        event->ignore();
    // The system asked to end while a question of this close was open: closing the box refused the
    // close, so it runs again, now without questions.
    if (!ok && unattended_)
        QTimer::singleShot(0, this, &QWidget::close);
}

void Ttms_MainForm::endSession()
{
    if (closeAccepted_)
        return;
    // unattended_ makes FormClose skip its questions and the options save.
    unattended_ = true;
    // Nobody is there to answer: boxes that wait for an answer are closed as if cancelled.
    for (int i = 0; i < 16; ++i) {
        QWidget *box = QApplication::activeModalWidget();
        if (!box)
            break;
        if (auto *d = qobject_cast<QDialog *>(box))
            d->reject();
        else
            box->close();
        if (QApplication::activeModalWidget() == box)
            break;
    }
    // During the start-up steps the close is kept, as closeEvent keeps it; FormShow queues it when
    // the steps end.
    if (starting_) {
        closeRequested_ = true;
        return;
    }
    if (closing_ || !shown_)
        return;
    // The close is queued, not called: the rejected boxes' own event loops return first.
    QTimer::singleShot(0, this, &QWidget::close);
}

void Ttms_MainForm::endSessionNow()
{
    // FormClose runs at once and unattended, without dismissing boxes; its result in
    // closeAccepted_ lets the close event that follows pass.
    if (closeAccepted_ || closing_ || !shown_)
        return;
    unattended_ = true;
    closing_ = true;
    closeAccepted_ = FormClose();
    closing_ = false;
}

void Ttms_MainForm::waitWhile(qint64 ms, const std::function<bool()> &pending)
{
    // Returns at once when nothing is pending; otherwise pending is polled every 5 ms and ends
    // closeWait_'s wait as soon as it clears, or after ms at most. An always-true pending makes it
    // a plain pause of ms.
    if (!pending())
        return;
    QTimer check;
    check.setInterval(5);
    connect(&check, &QTimer::timeout, this, [&] {
        if (!pending())
            closeWait_.end();
    });
    check.start();
    closeWait_.wait(ms);
}

bool Ttms_MainForm::FormClose()
{
    SharedState &st = ctx_.st;
    // 1: unreadable numbers fall back to 25.0 and never block the close.
    const QString stored = ctx_.settings
                               .ReadIniSettings(rtString, QStringLiteral("Temperature Accessory"),
                                                QStringLiteral("StndbyTmpt"), QStringLiteral("25.0"))
                               .toString();
    // Both texts are parsed, unreadable ones as 25.0; a difference marks the options changed in
    // step 4: stored "25.0" with "30" in the box leads to the save question.
    const double stndby = parseNumber(stored).value_or(25.0);
    const double deftemp = parseNumber(options().defaultTemperatureText()).value_or(25.0);
    // 2
    do_exit = true;
    // 3: a running test is completed before anything else, connected or not.
    const bool running = run().isTestRunning(st);
    // Unattended closes skip the question and go on; a No leaves do_exit false, so test and port
    // are left alone, options and graph options are still offered or saved, and step 8 refuses the
    // close.
    if (running && !unattended_ &&
        ctx_.dialogs.message(MsgKind::Warning, closeQuestion + run().closeQuestionNote(), MsgButton::Yes | MsgButton::No) !=
            MsgButton::Yes)
        do_exit = false;
    if (do_exit) {
        // From here on nothing may hold the close: what it cannot do is told, not shown in a box.
        if (closeDialogs_)
            closeDialogs_->setMode(unattended_ ? CloseTimeDialogs::Mode::Unattended : CloseTimeDialogs::Mode::Closing);
        // A database that does not answer gets a few seconds (besides the run's own end), then what is
        // under way is cancelled.
        armCloseDeadline(closeGraceMs_ + (running ? int(close_test_wait_ms) : 0));
        run().closeStarting(closeGraceMs_);
        if (running) {
            // wm_testcomplete reaches the run part only while the test runs; the wait ends as soon
            // as it stops, or after 2 seconds.
            send(wm_testcomplete);
            waitWhile(close_test_wait_ms, [this] { return run().isTestRunning(ctx_.st); });
        }
        // The link is marked exiting before the run's datasets and the port close.
        link_.do_exit = true;
        run().closeRunDatasets();
        // The instrument is stopped only through an open port; the port is closed either way.
        if (link_.portOpen())
            stopInstrument();
        link_.CloseComPort();
    }
    // 4
    if (stndby != deftemp)
        st.optschanged = true;
    // 5
    if (st.optschanged) {
        // Options are stored only when the user confirms; nobody can when the system ends the program.
        if (unattended_)
            qWarning("Kelvora 2012 ended by the system: changed options were not saved.");
        else
            options().act_saveoptionsExecute();
    }
    // 6
    if (do_exit && dbConnected_) {
        try {
            // Any failure storing the seal usage is swallowed, so the favorites and the rest of
            // the close still run.
            service().storeSealUsage();
        } catch (...) {
        }
        favorites().SaveFavorites();
    }
    // 7
    graphOptions().saveGraphOptions(st.GraphOption_path);
    // 8
    if (!do_exit) {
        // A refused close ends the close mode and leaves the window running.
        endClose();
        return false;
    }
    // 9
    dashTimer_.stop();
    // The stored active port is cleared only while it still names this window's port, so a record
    // another copy wrote is left.
    if (link_.activeport > 0 && ReadActivePortFromRegistry() == link_.activeport)
        PutActivePortinregistry(0);
    ctx_.settings.FreeIniFile();
    if (dm_) {
        // Listeners hear of it before the security tables and the connections close.
        emit databasesClosing();
        login().closeSecurityTables();
        dm_->Disconnect(ConnectionRole::Security);
        dm_->CloseDatabases();
    }
    endClose();
    return true;
}

void Ttms_MainForm::closeNote(const QString &text)
{
    qWarning().noquote() << text;
    // The log keeps a "|"-enclosed text as one item.
    QString item = text;
    // A "|" in the text would end the logged item early, so each becomes "/": "port|lost" is
    // logged as "|port/lost|".
    item.replace(QLatin1Char('|'), QLatin1Char('/'));
    link_.memoryLog().LogVKT(QStringLiteral("Program close"), QLatin1Char('|') + item + QLatin1Char('|'));
    statusBar()->showMessage(text);
}

void Ttms_MainForm::stopInstrument()
{
    SharedState &st = ctx_.st;
    st.is_exeting_app = true;
    // The exit flag is set and the speed set to 0 before any temperature command.
    GotoSpeed(st, 0, 0);
    const int acc = accessory_.acctype_index;
    if (st.vktconnected) {
        // Accessory types 1 and 2 get a 25 °C stand-by set point, the others 0; in Fahrenheit it
        // is converted, so 25 becomes 77.
        st.def_tsetpoint = (acc == 1 || acc == 2) ? 25.0 : 0.0;
        if (st.tmpt_units == QLatin1Char('F'))
            st.def_tsetpoint = CtoF(st.def_tsetpoint);
        accessory_.ControlToTmpt(st.def_tsetpoint, 0);
        // Types 3 and 4 also queue an "AW" command built from the bath type.
        if (acc == 3 || acc == 4)
            Add_To_Transmit(st, FrameCommand("AW" + ProcessCommAndOutput(5, st.AccInfo.acc_bath_type, 2.0, QByteArray())));
    }
    // A fixed 500 ms pause, since the pending test is always true.
    waitWhile(close_port_wait_ms, [] { return true; });
    // The queue drains one frame per reply; whatever is left after a while goes out directly, the motor
    // stop first.
    waitWhile(close_queue_wait_ms, [&st] { return !st.transmit_buffer.isEmpty(); });
    if (!st.transmit_buffer.isEmpty()) {
        st.transmit_buffer.clear();
        try {
            link_.WriteStringNow(FrameCommand(vktcmds[6] + GetHexSpeed(0) + "90000" + MBitsToHexStr(1, 0, 1)));
            link_.WriteStringNow(FrameCommand(vktcmds[1]));
        } catch (...) {
            // The port is gone; nothing more can reach the instrument.
        }
    }
    // beforePortClose runs last, after the queue drained or was cleared; FormClose closes the port
    // right after.
    if (beforePortClose)
        beforePortClose();
}

// ---- views and window menu ----

void Ttms_MainForm::ShowFrame(int intag)
{
    // Any tag outside 0 to 5 shows the brand panel and sets currentFrame_ to -1; frameShown
    // carries the frame and whether the instrument is connected.
    QWidget *shown = noView_;
    for (int tag : {1, 2, 0, 3, 4, 5})
        if (tag == intag)
            shown = viewPages_[tag];
    views_->setCurrentWidget(shown);
    currentFrame_ = shown == noView_ ? -1 : intag;
    emit frameShown(currentFrame_, ctx_.st.vktconnected);
}

void Ttms_MainForm::popmenwindows_Click(int tag)
{
    if (tag == TorqueMultView)
        return; // the entry has no command
    // The menu is another way into the view: the policy over the view's command holds here too.
    const QString opener = viewCommand(tag);
    // A refused command leaves the current view as it is.
    if (!opener.isEmpty() && !permits(opener))
        return;
    ShowFrame(tag);
    // For the quick-step view the list command also runs, as its button would.
    if (tag == QuickStepsView)
        if (QAbstractButton *b = command(QStringLiteral("QickstepList_btn")))
            b->click();
}

void Ttms_MainForm::WMWindowMenu(qintptr wParam, qintptr lParam)
{
    // A wParam out of range is ignored; lParam 1 enables the entry, any other value disables it.
    if (wParam < 0 || wParam >= windowMenuEntries_.size())
        return;
    windowMenuEntries_[int(wParam)]->setEnabled(lParam == 1);
}

bool Ttms_MainForm::windowMenuEntryEnabled(int tag) const
{
    return tag >= 0 && tag < windowMenuEntries_.size() && windowMenuEntries_[tag]->isEnabled();
}

int Ttms_MainForm::ShowSmoothMsgDlg(const QString &msg, const QString &buttons)
{
    // The box is titled with title_, which setCaption never changes.
    TSmoothMsgDlg box(title_, msg, buttons, this);
    return runModal(box);
}

void Ttms_MainForm::ShowSmartMessage(const QString &instr, int intime) { smart_->show(instr, intime); }

int Ttms_MainForm::helpContext() const
{
    // A modal box with a helpContext property chooses the context; only while it is still the main
    // context does the current navigation panel decide, e.g. TESTS (index 2) gives 13.
    int context = main_help_context;
    if (QWidget *w = QApplication::activeModalWidget())
        if (w->property("helpContext").isValid())
            context = w->property("helpContext").toInt();
    if (context == main_help_context) {
        const int panel = advnvbr_Main->currentIndex();
        if (panel >= 0 && panel < 4)
            context = navHelpContexts[panel];
    }
    return context;
}

void Ttms_MainForm::advtlbrpgr_mainHelpClick() { openHelp(helpContext()); }

void Ttms_MainForm::openHelp(int context)
{
    // No help viewer is opened: a 4-second smart message names the file and the topic.
    ShowSmartMessage(QStringLiteral("No help is installed: the help file \"%1\" (topic %2) is not part of this "
                                    "program.")
                         .arg(QLatin1String(help_file))
                         .arg(context),
                     4000);
}

void Ttms_MainForm::advglwbtn_dboptsClick()
{
    // Without a log-in only the machine's administrator check guards it.
    if (!permits(QStringLiteral("advglwbtn_dbopts")))
        return;
    if (!isMachineAdmin()) {
        ctx_.dialogs.information(QStringLiteral(
            "In order to connect to a different database, Kelvora 2012 has to be run as an administrator. "));
        return;
    }
    // Without a chooser, or when the choice is cancelled, the connection stays as it is.
    if (!ctx_.chooseConnection || !ctx_.chooseConnection(this))
        return;
    // The new connection: the window's own connection uses it now, the data module at the next start
    // (or, at start, in the show steps that follow).
    if (dm_) {
        login().closeSecurityTables();
        dm_->Disconnect(ConnectionRole::Security);
        // dbConnected_ now follows the new security connection; showSteps reads it right after
        // when this runs during start-up.
        dbConnected_ = dm_->DatabaseConnected(ConnectionRole::Security,
                                              QStringLiteral("Database Error Creating Connection: "));
        // At start the show steps open the security tables next; later they follow the new connection.
        if (dbConnected_ && !ctx_.st.zkstarting)
            login().SetupDatabase();
    }
}

bool Ttms_MainForm::permitsWithSecurityClosed(const QString &control)
{
    return login().permitsOn(ConnectionRole::Utilities, control);
}

void Ttms_MainForm::advglbtn_dbutilsClick()
{
    const QString opener = QStringLiteral("advglbtn_dbutils");
    if (!dm_ || !permits(opener))
        return;
    try {
        // The security tables and connection stay closed while the utilities run, so their policy
        // check asks the login over the utilities connection.
        login().closeSecurityTables();
        dm_->Disconnect(ConnectionRole::Security);
        TDBUtilsForm form(*dm_, ctx_.dialogs, this);
        form.utilities().policyCheck = closeOnRefusal(&form, [this, opener] { return permitsWithSecurityClosed(opener); });
        form.exec();
        // After the form closes, the security connection and its tables are opened again.
        dm_->DatabaseConnected(ConnectionRole::Security);
        login().SetupDatabase();
    } catch (...) {
    }
}

void Ttms_MainForm::advglwbtn_primdataClick()
{
    const QString opener = QStringLiteral("advglwbtn_primdata");
    if (!dm_ || !permits(opener))
        return;
    try {
        TDBSetupForm form(*dm_, ctx_.dialogs, this);
        // The form's policy check asks again about the same command each time.
        form.policyCheck = [this, opener] { return permits(opener); };
        form.exec();
    } catch (...) {
    }
}

QString Ttms_MainForm::ribbonCaption() const { return ribbonCaption_->text(); }

// ---- link hooks ----

void Ttms_MainForm::SetLED(Led led, bool on)
{
    // Any LED other than the accessory's maps to the instrument LED.
    dashboard().SetLED(led == Led::Accessory ? DashboardPart::Led::Accessory : DashboardPart::Led::Instrument, on);
}

void Ttms_MainForm::ClearDashBoard() { dashboard().ClearDashBoard(); }

void Ttms_MainForm::DisplayLiveData() { dashboard().DisplayLiveData(); }

void Ttms_MainForm::CommCtrlSetup(bool enabled)
{
    // Enabling still passes each control through the login's permission; disabling also turns off
    // both LEDs and clears the dashboard.
    for (const char *name : {"advtlbr_cal", "advtlbr_calchk", "advtlbr_lipseal"})
        setControlEnabled(ribbonToolBar(QLatin1String(name)), enabled);
    setControlEnabled(command(QStringLiteral("btn_qkaccess")), enabled);
    dashboard().enableInstrumentControls(enabled);
    if (!enabled) {
        SetLED(Led::Instrument, false);
        SetLED(Led::Accessory, false);
        ClearDashBoard();
    }
}

void Ttms_MainForm::replyHandled(const QByteArray &body)
{
    // Each handled reply shows the link's delays, the reply body and the last command on the
    // dashboard.
    dashboard().showLinkDebug(link_.comms_delay, link_.max_comms_delay, body, link_.lastcmd);
    // No stand-by temperature for the heaters: they go to their own stand-by at the end of a run.
    options().showStandbyControls(accessory_.acctype_index < 3);
}

void Ttms_MainForm::memoryBlockShown(bool accepted)
{
    // After a memory block is shown, the instrument LED follows the connection flag.
    dashboard().SetLED(DashboardPart::Led::Instrument, ctx_.st.vktconnected);
    service().memoryBlockShown(accepted);
}

void Ttms_MainForm::memoryWritten() { service().memoryWritten(); }

bool Ttms_MainForm::torqueMultViewShowing() const
{
    // True when the torque multiplier view is the current frame, or when the service part reports
    // that it shows it.
    return currentFrame_ == TorqueMultView || service().torqueMultViewShowing();
}

void Ttms_MainForm::addTRQM_GridRow(double torque, double speed, double temperature, double pressure, double viscosity,
                                    double shearStress, int pntcnt)
{
    service().addTRQM_GridRow(torque, speed, temperature, pressure, viscosity, shearStress, pntcnt);
}

void Ttms_MainForm::LipSealSetup(bool show) { service().LipSealSetup(show); }

void Ttms_MainForm::VKTsettingsAplication() { options().VKTsettingsAplication(); }

void Ttms_MainForm::setCaption(const QString &caption)
{
    // Window title and caption strip always change together here.
    setWindowTitle(caption);
    ribbonCaption_->setText(caption);
}

void Ttms_MainForm::clearInstrumentName() { instrumentName_->clear(); }

void Ttms_MainForm::showMemoryLogViewer() { service().showMemoryLogViewer(); }

void Ttms_MainForm::repeatedFault(const QString &text, int count)
{
    // e.g. "Timeout" with 3 shows "Timeout (3 times)" for 10 seconds.
    statusBar()->showMessage(QStringLiteral("%1 (%2 times)").arg(text).arg(count), 10000);
}

// The handler's result is dropped.
void Ttms_MainForm::sendMessage(int msg, qintptr wParam, qintptr lParam) { send(msg, wParam, lParam); }

} // namespace kv
