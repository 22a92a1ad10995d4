/*
 * Builds the Quick Test wizard dialog: a heading, a QStackedWidget of seven pages built in order,
 * and navigation buttons whose visibility follows the current page. Page numbers run 1 to 7 and
 * map to stack index plus one. Next clamps the leaving page's times and can refuse a bad speed
 * grid. Finish gathers every widget into WizardEntries, checks them with wizardRefusal and inserts
 * the template through the store callback. Speed and shear-rate boxes and grid columns are kept in
 * step through st_.geometry.src, with gridBusy_ and the rpmTOsr/srTOrpm flags keeping a converted
 * value from being converted back.
 */
#include "testdef/qtestwizardview.h"

#include "core/clock.h"
#include "core/numtext.h"
#include "datastore/dialect.h"
#include "testdef/qsteps.h"
#include "testdef/qtesttemplate.h"
#include "widgets/line.h"
#include "widgets/numedit.h"
#include "widgets/entryrefusal.h"
#include "widgets/smartmessage.h"
#include "widgets/timeedit.h"

#include <QCheckBox>
#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QValidator>
#include <QVBoxLayout>

namespace kv {

namespace {

// Number of pages added to TestWizard in the constructor; setPage clamps to 1..page_count, and the
// Start, Next and Finish buttons key on it.
constexpr int page_count = 7;

// Bounds and default are set before the value, so every number box starts at its default; each is
// capped at 110 px wide.
TNumEdit *numEdit(QWidget *parent, const char *name, const QString &mask, double min, double max, double def)
{
    auto *e = new TNumEdit(parent);
    e->setObjectName(QLatin1String(name));
    e->SetMask(mask);
    e->SetMinimum(min);
    e->SetMaximum(max);
    e->SetDefVal(def);
    e->setValue(def);
    e->setMaximumWidth(110);
    return e;
}

// Only the default is given, with no bounds; nextPage clamps the hold time and data intervals when
// their page is left.
TTimeEdit *timeEdit(QWidget *parent, const char *name, const QString &mask, const QString &def)
{
    auto *e = new TTimeEdit(parent);
    e->setObjectName(QLatin1String(name));
    e->SetMask(mask);
    e->SetDefVal(def);
    e->setMaximumWidth(110);
    return e;
}

// The speed grid: Enter and Tab go on to the next speed cell and never to the row number or the hidden
// "Seconds" column; a cell left empty keeps the editor in it.
class SpeedGrid final : public QTableWidget {
public:
    using QTableWidget::QTableWidget;

    // A cell is a stop for Tab or Enter only if its column is shown and its item exists and is
    // editable. Row-number items are only enabled (numspdsedtChange), so they are skipped.
    static bool typedIn(const QTableWidget *g, int row, int column)
    {
        const QTableWidgetItem *it = g->item(row, column);
        return !g->isColumnHidden(column) && it && (it->flags() & Qt::ItemIsEditable);
    }

protected:
    // Walks cells in reading order by flattening (row, column) to row*cols+column. Example with 4
    // columns: from row 0 column 1 (index 1), MoveNext tries 2 (hidden Seconds), then 3, the shear
    // rate. From there it tries 4 (row 1 column 0, not editable), then 5, row 1's rpm. With no
    // valid current index the walk starts at -1, so MoveNext finds the first speed cell.
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override
    {
        if (action != MoveNext && action != MovePrevious)
            return QTableWidget::moveCursor(action, modifiers);
        const QModelIndex here = currentIndex();
        const int cols = columnCount();
        int at = here.isValid() ? here.row() * cols + here.column() : -1;
        const int step = action == MoveNext ? 1 : -1;
        for (at += step; at >= 0 && at < rowCount() * cols; at += step)
            if (typedIn(this, at / cols, at % cols))
                return model()->index(at / cols, at % cols);
        return here; // the last (or first) speed cell: stay
    }
};

// Applies only to the speed columns; refused lets the Seconds column be empty.
const QString empty_speed_text = QStringLiteral("A speed cannot be left empty: type one (0 for none).");

// Speeds: digits with one decimal separator; "Seconds": whole numbers. An empty speed, or one the grid's
// check refuses, is never stored, however the cell is left: with a key the editor stays, with a click
// elsewhere the cell keeps its value; either way a note over the grid says why.
class SpeedCellDelegate final : public QStyledItemDelegate {
public:
    // The delegate is parented to the grid, which owns it. check is applied by refused after the
    // empty-text rule.
    SpeedCellDelegate(QTableWidget *grid, SpeedCheck check) : QStyledItemDelegate(grid), grid_(grid), check_(std::move(check)) {}

    // Column 2 (Seconds) takes up to nine digits. Speed columns take up to seven digits,
    // optionally followed by the locale's decimal point and up to six more. The point is
    // regex-escaped so a '.' matches literally. The validator is parented to the editor and goes
    // with it.
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        auto *e = new QLineEdit(parent);
        e->setFrame(false);
        // Decimal digits of any script, counted by code point (some take two UTF-16 units).
        const QString sep = QRegularExpression::escape(QString(localeDecimalPoint()));
        const QString rx = index.column() == 2 ? QStringLiteral("\\d{0,9}") : QStringLiteral("\\d{0,7}(%1\\d{0,6})?").arg(sep);
        e->setValidator(new QRegularExpressionValidator(QRegularExpression(rx, QRegularExpression::UseUnicodePropertiesOption), e));
        Q_UNUSED(option);
        return e;
    }

    // A refused text returns before the base call, so the model keeps its old value; this is how a
    // click away from a refused cell leaves it unchanged.
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override
    {
        if (auto *e = qobject_cast<QLineEdit *>(editor); e && refused(index, e->text()))
            return;
        QStyledItemDelegate::setModelData(editor, model, index);
    }

protected:
    // Keys that leave the cell are swallowed while the text is refused, keeping the editor open.
    // Return and Enter that pass are committed and closed with EditNextItem here, so they move on
    // through moveCursor's order like Tab. The check uses the grid's current index, not an index
    // passed with the editor.
    bool eventFilter(QObject *object, QEvent *event) override
    {
        auto *e = qobject_cast<QLineEdit *>(object);
        if (e && event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            const bool leaves = key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Tab ||
                                key == Qt::Key_Backtab || key == Qt::Key_Up || key == Qt::Key_Down;
            const QModelIndex at = grid_->currentIndex();
            if (leaves && refused(at, e->text()))
                return true; // the editor stays
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                emit commitData(e);
                emit closeEditor(e, EditNextItem);
                return true;
            }
        }
        return QStyledItemDelegate::eventFilter(object, event);
    }

private:
    // Says why the text cannot go into the cell; false when it can.
    bool refused(const QModelIndex &index, const QString &text) const
    {
        // Column 2 may be empty; in other columns empty or blank text is refused before check_ is
        // consulted, and with no check_ any non-empty text passes.
        std::optional<QString> why;
        if (index.column() != 2 && text.trimmed().isEmpty())
            why = empty_speed_text;
        else if (check_)
            why = check_(index.column(), text);
        if (!why)
            return false;
        // Made on the first refusal through a mutable member, since refused is const, and parented
        // to the grid so the grid owns it.
        if (!notes_)
            notes_ = new SmartMessage(grid_, TimerSource::system());
        // A key and then a click on the same refused text: one note.
        refuseEntry(*notes_, *why);
        return true;
    }

    QTableWidget *grid_;
    SpeedCheck check_;
    mutable SmartMessage *notes_ = nullptr;
};

// A label that wraps its text, for the page prose.
QLabel *wrapped(const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setWordWrap(true);
    return l;
}

} // namespace

// Columns are row number, rpm, Seconds and shear rate. AllEditTriggers opens an editor on any
// trigger, so typing or a single click enters a cell.
QTableWidget *newSpeedsGrid(int rows, QWidget *parent, SpeedCheck check)
{
    auto *g = new SpeedGrid(rows, 4, parent);
    g->setItemDelegate(new SpeedCellDelegate(g, std::move(check)));
    g->setEditTriggers(QAbstractItemView::AllEditTriggers);
    g->verticalHeader()->hide();
    // "Seconds" is kept but not shown.
    g->setColumnHidden(2, true);
    return g;
}

// store is only called at Finish, so the store is looked up when saving, not when the dialog is
// built.
TTestWizForm::TTestWizForm(SharedState &st, Dialogs &dialogs, const Clock &clock, std::function<QuickTestStore *()> store,
                           QWidget *parent)
    : QDialog(parent), st_(st), dialogs_(dialogs), clock_(clock), store_(std::move(store))
{
    setObjectName(QStringLiteral("TestWizForm"));
    setWindowTitle(QStringLiteral("Kelvora Test Wizard"));
    setMinimumSize(560, 460);
    auto *v = new QVBoxLayout(this);
    auto *head = new QWidget(this);
    head->setObjectName(QStringLiteral("pnl_wizhead"));
    head->setAutoFillBackground(true);
    head->setBackgroundRole(QPalette::Base);
    auto *hv = new QVBoxLayout(head);
    lbl_title = new QLabel(head);
    lbl_title->setObjectName(QStringLiteral("lbl_title"));
    QFont bf = lbl_title->font();
    bf.setBold(true);
    bf.setPointSize(bf.pointSize() + 3);
    lbl_title->setFont(bf);
    lbl_subtitle = new QLabel(head);
    lbl_subtitle->setObjectName(QStringLiteral("lbl_subtitle"));
    hv->addWidget(lbl_title);
    hv->addWidget(lbl_subtitle);
    v->addWidget(head);
    auto *line = new TLine(this);
    line->SetLineColour(palette().color(QPalette::Mid));
    line->setFixedHeight(2);
    v->addWidget(line);

    TestWizard = new QStackedWidget(this);
    TestWizard->setObjectName(QStringLiteral("TestWizard"));
    // The order of these calls fixes the page numbers that setPage, nextPage and the subtitles
    // rely on: welcome 1, speeds 2, mix 3, temperature 4, data collection 5, ramps 6, name 7.
    TestWizard->addWidget(buildWelcome());
    TestWizard->addWidget(buildSpeeds());
    TestWizard->addWidget(buildMix());
    TestWizard->addWidget(buildTemperature());
    TestWizard->addWidget(buildDataCollection());
    TestWizard->addWidget(buildRamps());
    TestWizard->addWidget(buildName());
    v->addWidget(TestWizard, 1);

    // autoDefault is off so that Return pressed in a box or the grid does not click one of these
    // buttons.
    auto button = [this](const char *name, const QString &text) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
        b->setAutoDefault(false);
        return b;
    };
    btn_start = button("btn_start", QStringLiteral("To &Start Page"));
    btn_last = button("btn_last", QStringLiteral("To &Last Page"));
    btn_back = button("btn_back", QStringLiteral("< &Back"));
    btn_next = button("btn_next", QStringLiteral("&Next >"));
    btn_finish = button("btn_finish", QStringLiteral("&Finish"));
    btn_cancel = button("btn_cancel", QStringLiteral("Cancel"));
    btn_help = button("btn_help", QStringLiteral("&Help"));
    auto *bl = new QHBoxLayout;
    bl->addWidget(btn_help);
    bl->addStretch(1);
    for (QPushButton *b : {btn_start, btn_last, btn_back, btn_next, btn_finish, btn_cancel})
        bl->addWidget(b);
    v->addLayout(bl);
    // Going back or away drops a refused speed rather than waiting for a second click.
    for (QPushButton *b : {btn_start, btn_back, btn_cancel})
        leavesEntryUnused(*b);
    connect(btn_start, &QPushButton::clicked, this, [this] { setPage(1); });
    connect(btn_last, &QPushButton::clicked, this, [this] { setPage(page_count); });
    connect(btn_back, &QPushButton::clicked, this, &TTestWizForm::backPage);
    connect(btn_next, &QPushButton::clicked, this, &TTestWizForm::nextPage);
    // The dialog closes only when an id above 0 comes back; on any refusal or error it stays open
    // on the name page.
    connect(btn_finish, &QPushButton::clicked, this, [this] {
        if (wizpage7FinishButtonClick() > 0)
            accept();
    });
    // The page is reset before rejecting, so the dialog next shows the welcome page (FormShow
    // reshows the current page).
    connect(btn_cancel, &QPushButton::clicked, this, [this] {
        setPage(1);
        reject();
    });
    setPage(1);
}

TTestWizForm::~TTestWizForm() = default;

QWidget *TTestWizForm::buildWelcome()
{
    auto *p = new QWidget;
    p->setObjectName(QStringLiteral("wizpage1"));
    auto *v = new QVBoxLayout(p);
    lbl_welcome = wrapped({}, p);
    lbl_welcome->setObjectName(QStringLiteral("lbl_welcome"));
    v->addWidget(lbl_welcome);
    v->addStretch(1);
    return p;
}

QWidget *TTestWizForm::buildSpeeds()
{
    auto *p = new QWidget;
    p->setObjectName(QStringLiteral("wizpage2"));
    auto *f = new QFormLayout;
    numspdsedt = new QSpinBox(p);
    numspdsedt->setObjectName(QStringLiteral("numspdsedt"));
    numspdsedt->setRange(1, wizard_max_speeds);
    numspdsedt->setValue(1);
    numspdsedt->setMaximumWidth(80);
    mskedt_holdtime = timeEdit(p, "mskedt_holdtime", QStringLiteral("99:99:99;1;0"), QStringLiteral("00:00:05"));
    f->addRow(QStringLiteral("# of Speeds"), numspdsedt);
    f->addRow(QStringLiteral("Hold Time @ Each Speed"), mskedt_holdtime);
    // The speeds are those of the template's steps: what no step may hold is refused in the same words.
    spdsgrid = newSpeedsGrid(1, p, [this](int column, const QString &text) { return speedsGridRefusal(column, text, st_.geometry.src); });
    spdsgrid->setObjectName(QStringLiteral("spdsgrid"));
    spdsgrid->setHorizontalHeaderLabels({QString(), collabels[0], collabels[1], collabels[2]});
    spdsgrid->setColumnWidth(0, 36);
    spdsgrid->setColumnWidth(1, 110);
    spdsgrid->setColumnWidth(3, 110);
    auto *v = new QVBoxLayout(p);
    v->addLayout(f);
    v->addWidget(spdsgrid, 1);
    // The first row is filled before either connection exists, so building the grid fires neither
    // slot.
    numspdsedtChange(1);
    connect(numspdsedt, &QSpinBox::valueChanged, this, &TTestWizForm::numspdsedtChange);
    connect(spdsgrid, &QTableWidget::cellChanged, this, &TTestWizForm::spdsgridCellChanged);
    return p;
}

QWidget *TTestWizForm::buildMix()
{
    auto *p = new QWidget;
    p->setObjectName(QStringLiteral("wizpage3"));
    auto *v = new QVBoxLayout(p);
    chk_domix = new QCheckBox(QStringLiteral("Do You Want To Do a Mix Step At The End Of Each Ramp ?"), p);
    chk_domix->setObjectName(QStringLiteral("chk_domix"));
    v->addWidget(chk_domix);
    pnl_mix = new QWidget(p);
    pnl_mix->setObjectName(QStringLiteral("pnl_mix"));
    auto *f = new QFormLayout(pnl_mix);
    edt_mixrpm = numEdit(pnl_mix, "edt_mixrpm", QStringLiteral("9999.9;1; "), 0, 1000, 0);
    edt_sr = numEdit(pnl_mix, "edt_sr", QStringLiteral("9999.9;1; "), 0, 2500, 0);
    edt_duration = timeEdit(pnl_mix, "edt_duration", QStringLiteral("99:99:99;1;0"), QStringLiteral("00:00:00"));
    edt_mixdataint = timeEdit(pnl_mix, "edt_mixdataint", QStringLiteral("99:99;1;"), QStringLiteral("00:05"));
    auto *speeds = new QHBoxLayout;
    speeds->addWidget(edt_mixrpm);
    speeds->addWidget(new QLabel(QStringLiteral("or Shear Rate"), pnl_mix));
    speeds->addWidget(edt_sr);
    speeds->addWidget(new QLabel(QStringLiteral("1/sec"), pnl_mix));
    speeds->addStretch(1);
    f->addRow(QStringLiteral("RPM"), speeds);
    auto *dur = new QHBoxLayout;
    dur->addWidget(edt_duration);
    dur->addWidget(new QLabel(QStringLiteral("hh:mm:ss"), pnl_mix));
    dur->addStretch(1);
    f->addRow(QStringLiteral("Duration"), dur);
    auto *di = new QHBoxLayout;
    di->addWidget(edt_mixdataint);
    di->addWidget(new QLabel(QStringLiteral("mm:ss"), pnl_mix));
    di->addStretch(1);
    f->addRow(QStringLiteral("Data Interval"), di);
    v->addWidget(pnl_mix);
    v->addStretch(1);
    pnl_mix->hide();
    // Unticking resets duration and rpm. The ramp time on page 6 (read from edt_duration) and the
    // stored template then leave out the mix; the shear-rate box is not reset here.
    connect(chk_domix, &QCheckBox::toggled, this, [this](bool on) {
        pnl_mix->setVisible(on);
        if (!on) {
            edt_duration->setText(QStringLiteral("00:00:00"));
            edt_mixrpm->setCText(QStringLiteral("0.0"));
        }
    });
    // The filters let eventFilter see which box of each pair takes focus, which sets the direction
    // speedPairChanged converts in.
    edt_mixrpm->installEventFilter(this);
    edt_sr->installEventFilter(this);
    connect(edt_mixrpm, &QLineEdit::textChanged, this, [this] { speedPairChanged(edt_mixrpm, edt_sr, true); });
    connect(edt_sr, &QLineEdit::textChanged, this, [this] { speedPairChanged(edt_mixrpm, edt_sr, false); });
    return p;
}

QWidget *TTestWizForm::buildTemperature()
{
    auto *p = new QWidget;
    p->setObjectName(QStringLiteral("wizpage4"));
    auto *v = new QVBoxLayout(p);
    ck_dotmpt = new QCheckBox(QStringLiteral("Do You Want to Control Temperature During The Test?"), p);
    ck_dotmpt->setObjectName(QStringLiteral("ck_dotmpt"));
    v->addWidget(ck_dotmpt);
    pnl_tmpt = new QWidget(p);
    pnl_tmpt->setObjectName(QStringLiteral("pnl_tmpt"));
    auto *f = new QFormLayout(pnl_tmpt);
    edt_tmpt = numEdit(pnl_tmpt, "edt_tmpt", QStringLiteral("999.9;1; "), -20, 260, 25);
    lbl_deg = new QLabel(QStringLiteral("°C"), pnl_tmpt);
    lbl_deg->setObjectName(QStringLiteral("lbl_deg"));
    auto *t = new QHBoxLayout;
    t->addWidget(edt_tmpt);
    t->addWidget(lbl_deg);
    t->addStretch(1);
    f->addRow(QStringLiteral("Temperature"), t);
    edt_tmptrmp = numEdit(pnl_tmpt, "edt_tmptrmp", QStringLiteral("999;1; "), 0, 999, 0);
    auto *r = new QHBoxLayout;
    r->addWidget(edt_tmptrmp);
    r->addWidget(new QLabel(QStringLiteral("min"), pnl_tmpt));
    r->addStretch(1);
    f->addRow(QStringLiteral("Temperature Ramp Time"), r);
    ck_waitmpt = new QCheckBox(QStringLiteral("Wait To Reach Setpoint Before Ramping Speed?"), pnl_tmpt);
    ck_waitmpt->setObjectName(QStringLiteral("ck_waitmpt"));
    f->addRow(ck_waitmpt);
    edt_tmptrpm = numEdit(pnl_tmpt, "edt_tmptrpm", QStringLiteral("9999.9;1; "), 0, 1000, 0);
    edt_tmptsr = numEdit(pnl_tmpt, "edt_tmptsr", QStringLiteral("9999.9;1; "), 0, 2500, 0);
    auto *s = new QHBoxLayout;
    s->addWidget(edt_tmptrpm);
    s->addWidget(new QLabel(QStringLiteral("or Shear Rate"), pnl_tmpt));
    s->addWidget(edt_tmptsr);
    s->addWidget(new QLabel(QStringLiteral("1/sec"), pnl_tmpt));
    s->addStretch(1);
    f->addRow(QStringLiteral("RPM"), s);
    edt_tmptdataint = timeEdit(pnl_tmpt, "edt_tmptdataint", QStringLiteral("99:99;1;"), QStringLiteral("00:05"));
    auto *d = new QHBoxLayout;
    d->addWidget(edt_tmptdataint);
    d->addWidget(new QLabel(QStringLiteral("mm:ss"), pnl_tmpt));
    d->addStretch(1);
    f->addRow(QStringLiteral("Data Interval"), d);
    lbl_tmptnote = new QLabel(QStringLiteral("(Temperature value has to be in °C)"), pnl_tmpt);
    lbl_tmptnote->setObjectName(QStringLiteral("lbl_tmptnote"));
    lbl_tmptnote->hide();
    f->addRow(lbl_tmptnote);
    v->addWidget(pnl_tmpt);
    v->addStretch(1);
    pnl_tmpt->hide();
    // Unlike the mix page, unticking temperature control leaves its boxes as they are;
    // templateFromWizard stores their values alongside a dotemp of 0.
    connect(ck_dotmpt, &QCheckBox::toggled, pnl_tmpt, &QWidget::setVisible);
    edt_tmptrpm->installEventFilter(this);
    edt_tmptsr->installEventFilter(this);
    connect(edt_tmptrpm, &QLineEdit::textChanged, this, [this] { speedPairChanged(edt_tmptrpm, edt_tmptsr, true); });
    connect(edt_tmptsr, &QLineEdit::textChanged, this, [this] { speedPairChanged(edt_tmptrpm, edt_tmptsr, false); });
    return p;
}

QWidget *TTestWizForm::buildDataCollection()
{
    auto *p = new QWidget;
    p->setObjectName(QStringLiteral("wizpage5"));
    auto *v = new QVBoxLayout(p);
    rgrp_datacollection = new QGroupBox(QStringLiteral("Data Collection Option"), p);
    rgrp_datacollection->setObjectName(QStringLiteral("rgrp_datacollection"));
    auto *g = new QVBoxLayout(rgrp_datacollection);
    const QString items[3] = {QStringLiteral("Single Point Per Ramp Speed"), QStringLiteral("Data Interval Between Speeds"),
                              QStringLiteral("No Data")};
    // Each radio's toggle rechecks whether "Data Interval Between Speeds" is chosen, so the
    // interval box is enabled only in that mode. The lambda reads edt_dataint, which is created
    // below but before rb_data[1] is checked, so that first toggle finds it.
    for (int i = 0; i < 3; ++i) {
        rb_data[i] = new QRadioButton(items[i], rgrp_datacollection);
        rb_data[i]->setObjectName(QStringLiteral("rb_data%1").arg(i));
        g->addWidget(rb_data[i]);
        connect(rb_data[i], &QRadioButton::toggled, this, [this] { edt_dataint->setEnabled(rb_data[1]->isChecked()); });
    }
    edt_dataint = timeEdit(rgrp_datacollection, "edt_dataint", QStringLiteral("99:99;1; "), QStringLiteral("00:05"));
    auto *di = new QHBoxLayout;
    di->addSpacing(24);
    di->addWidget(edt_dataint);
    di->addWidget(new QLabel(QStringLiteral("mm:ss"), rgrp_datacollection));
    di->addStretch(1);
    g->addLayout(di);
    rb_data[1]->setChecked(true);
    v->addWidget(rgrp_datacollection);
    ck_plaw = new QCheckBox(QStringLiteral("Do You Want To Calculate a Power Law Point After Each Sweep?"), p);
    ck_plaw->setObjectName(QStringLiteral("ck_plaw"));
    v->addWidget(ck_plaw);
    v->addStretch(1);
    return p;
}

QWidget *TTestWizForm::buildRamps()
{
    auto *p = new QWidget;
    p->setObjectName(QStringLiteral("wizpage6"));
    auto *v = new QVBoxLayout(p);
    auto *f = new QFormLayout;
    spn_loops = new QSpinBox(p);
    spn_loops->setObjectName(QStringLiteral("spn_loops"));
    spn_loops->setRange(1, wizard_max_ramps);
    spn_loops->setValue(1);
    spn_loops->setMaximumWidth(90);
    f->addRow(QStringLiteral("How Many Ramps Would You Like To Do?"), spn_loops);
    v->addLayout(f);
    v->addWidget(wrapped(QStringLiteral("Each ramp will take approximately the time shown to complete.  This time does not "
                                        "include any time it takes to ramp to or stabilize at temperature."),
                         p));
    auto *t = new QFormLayout;
    lbl_ramptime = new QLabel(p);
    lbl_ramptime->setObjectName(QStringLiteral("lbl_ramptime"));
    lbl_totaltime = new QLabel(p);
    lbl_totaltime->setObjectName(QStringLiteral("lbl_totaltime"));
    t->addRow(QStringLiteral("Ramp Time"), lbl_ramptime);
    t->addRow(QStringLiteral("Total Time"), lbl_totaltime);
    v->addLayout(t);
    v->addStretch(1);
    connect(spn_loops, &QSpinBox::valueChanged, this, &TTestWizForm::spn_loopsChange);
    return p;
}

QWidget *TTestWizForm::buildName()
{
    auto *p = new QWidget;
    p->setObjectName(QStringLiteral("wizpage7"));
    auto *v = new QVBoxLayout(p);
    v->addWidget(new QLabel(QStringLiteral("Enter a Name for Your Test Template:"), p));
    edt_testname = new QLineEdit(p);
    edt_testname->setObjectName(QStringLiteral("edt_testname"));
    // Matches wizardRefusal's limit. Both count UTF-16 units, though wizardRefusal counts after
    // trimming.
    edt_testname->setMaxLength(wizard_name_limit);
    edt_testname->setMaximumWidth(260);
    v->addWidget(edt_testname);
    v->addStretch(1);
    return p;
}

// Fills the labels set at show time. The °C note appears only when the shared units are 'F', since
// the temperature box is labelled °C regardless. The current page is then reshown so its buttons
// and page-6 times are current.
void TTestWizForm::FormShow()
{
    lbl_deg->setText(QStringLiteral("°C"));
    lbl_tmptnote->setVisible(st_.tmpt_units == QLatin1Char('F'));
    lbl_welcome->setText(wizard_welcome);
    setPage(page());
}

// 1-based: stack index 0 is page 1.
int TTestWizForm::page() const { return TestWizard->currentIndex() + 1; }

void TTestWizForm::setPage(int p)
{
    // Clamped so Back on page 1 and Last or Next past 7 stay in range. testsubtitles has six
    // entries, so page 7 takes the fallback subtitle.
    p = qBound(1, p, page_count);
    TestWizard->setCurrentIndex(p - 1);
    lbl_title->setText(wizard_title);
    lbl_subtitle->setText(p <= testsubtitles.size() ? testsubtitles[p - 1] : QStringLiteral("Name And Save The Template"));
    // Page 6's times are recomputed on each entry, since hold time, speed count and mix duration
    // may have changed on earlier pages.
    if (p == 6)
        wizpage6EnterPage();
    if (p == 7)
        edt_testname->setFocus();
    updateButtons();
}

// Start and Finish show only on the last page, Next and Help on every other page, Back from page
// 2; Last is never shown.
void TTestWizForm::updateButtons()
{
    const int p = page();
    btn_start->setVisible(p == page_count);
    btn_last->setVisible(false);
    btn_back->setVisible(p > 1);
    btn_next->setVisible(p < page_count);
    btn_finish->setVisible(p == page_count);
    btn_help->setVisible(p < page_count);
}

// Each page's time boxes are clamped to the minimum before leaving, so later pages and the
// template see at least wizard_min_seconds. Pages 3 and 4 clamp even when their option is
// unticked. Only page 2 can stop the move: a refused speed grid shows the reason and returns
// false.
bool TTestWizForm::nextPage()
{
    switch (page()) {
    case 2:
        mskedt_holdtime->setText(ValidateDataInt_holdtime(mskedt_holdtime->displayText()));
        if (const auto why = rampSpeedsRefusal(speedCells())) {
            dialogs_.error(*why);
            return false;
        }
        break;
    case 3: edt_mixdataint->setText(ValidateDataInt(edt_mixdataint->displayText())); break;
    case 4: edt_tmptdataint->setText(ValidateDataInt(edt_tmptdataint->displayText())); break;
    case 5: edt_dataint->setText(ValidateDataInt(edt_dataint->displayText())); break;
    default: break;
    }
    if (page() < page_count)
        setPage(page() + 1);
    return true;
}

void TTestWizForm::backPage() { setPage(page() - 1); }

// gridBusy_ keeps spdsgridCellChanged from converting while rows are refilled. Every row's number
// and Seconds ("0") items are rewritten. Existing rpm and shear-rate items are kept, so changing
// the count keeps the speeds already typed in remaining rows.
void TTestWizForm::numspdsedtChange(int count)
{
    gridBusy_ = true;
    spdsgrid->setRowCount(count);
    for (int r = 0; r < count; ++r) {
        auto *num = new QTableWidgetItem(QString::number(r + 1));
        num->setFlags(Qt::ItemIsEnabled);
        spdsgrid->setItem(r, 0, num);
        spdsgrid->setItem(r, 2, new QTableWidgetItem(QStringLiteral("0")));
        for (int c : {1, 3})
            if (!spdsgrid->item(r, c))
                spdsgrid->setItem(r, c, new QTableWidgetItem);
    }
    gridBusy_ = false;
}

void TTestWizForm::spdsgridCellChanged(int row, int column)
{
    // Only the rpm (1) and shear-rate (3) columns are coupled; changes made while gridBusy_ is set
    // are ignored.
    if (gridBusy_ || (column != 1 && column != 3))
        return;
    const std::optional<double> v = enteredNumber(spdsgrid->item(row, column)->text());
    if (!v)
        return;
    const double src = st_.geometry.src;
    // gridBusy_ is set around the write so the cellChanged it fires returns at once instead of
    // converting back. Example: src 2 and an rpm of 50 give 100.000 in the rate column. With src
    // not above 0, a typed shear rate leaves the rpm as it is.
    gridBusy_ = true;
    if (column == 1)
        spdsgrid->item(row, 3)->setText(rpmToShearRateText(*v, src));
    else if (const auto rpm = shearRateToRpmText(*v, src))
        spdsgrid->item(row, 1)->setText(*rpm);
    gridBusy_ = false;
}

// Records which box of either pair last took focus. Both flags are set together, so only one
// direction is active afterwards. The event is passed on, never consumed.
bool TTestWizForm::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusIn) {
        if (watched == edt_mixrpm || watched == edt_tmptrpm) {
            rpmTOsr = true;
            srTOrpm = false;
        } else if (watched == edt_sr || watched == edt_tmptsr) {
            rpmTOsr = false;
            srTOrpm = true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Converts only from the focused side. The text written into the other box fires its own
// textChanged, but the flags then point the other way, so nothing echoes back. Example: with the
// rpm box focused and src 1.5, typing 60 shows a shear rate of 90.000.
void TTestWizForm::speedPairChanged(TNumEdit *rpm, TNumEdit *sr, bool rpmSide)
{
    const double src = st_.geometry.src;
    if (rpmSide && rpmTOsr && !srTOrpm) {
        if (const auto v = enteredNumber(rpm->text()))
            sr->setText(rpmToShearRateText(*v, src));
    } else if (!rpmSide && srTOrpm && !rpmTOsr) {
        if (const auto v = enteredNumber(sr->text()))
            if (const auto r = shearRateToRpmText(*v, src))
                rpm->setText(*r);
    }
}

void TTestWizForm::wizpage6EnterPage()
{
    // Uses the shown texts of page 2's hold time and speed count and page 3's duration, then
    // refreshes the total from the new ramp time.
    lbl_ramptime->setText(hoursText(CalcLoopTime(mskedt_holdtime->displayText(), numspdsedt->value(), edt_duration->displayText())));
    spn_loopsChange();
}

// The total is recomputed from the ramp-time label's text, so it follows whatever
// wizpage6EnterPage last wrote there.
void TTestWizForm::spn_loopsChange() { lbl_totaltime->setText(totalTimeText(lbl_ramptime->text(), spn_loops->value())); }

std::vector<SpeedCells> TTestWizForm::speedCells() const
{
    std::vector<SpeedCells> out;
    // A missing item reads as empty text, which enteredNumber then fails to read, so the row is
    // refused.
    auto cell = [this](int r, int c) { return spdsgrid->item(r, c) ? spdsgrid->item(r, c)->text() : QString(); };
    for (int r = 0; r < spdsgrid->rowCount(); ++r)
        out.push_back({cell(r, 1), cell(r, 2), cell(r, 3)});
    return out;
}

WizardEntries TTestWizForm::entries() const
{
    WizardEntries e;
    e.name = edt_testname->text();
    e.holdtime = mskedt_holdtime->displayText();
    e.speeds = speedCells();
    e.domix = chk_domix->isChecked();
    e.mixrpm = edt_mixrpm->text();
    e.mixduration = edt_duration->displayText();
    e.mixinterval = edt_mixdataint->displayText();
    e.dotmpt = ck_dotmpt->isChecked();
    e.temperature = edt_tmpt->text();
    e.tmptramp = edt_tmptrmp->text();
    e.waittmpt = ck_waitmpt->isChecked();
    e.tmptrpm = edt_tmptrpm->text();
    e.tmptinterval = edt_tmptdataint->displayText();
    // 0 for a single point per speed, 2 for no data, otherwise 1 for a data interval between
    // speeds.
    e.datamode = rb_data[0]->isChecked() ? 0 : rb_data[2]->isChecked() ? 2 : 1;
    e.dataint = edt_dataint->displayText();
    e.powerlaw = ck_plaw->isChecked();
    e.ramps = spn_loops->value();
    return e;
}

// Returns the new template's id, or 0 when permission, the entries, the store or the insert fails.
// Refused entries, a missing store and a failed insert each show their own error.
int TTestWizForm::wizpage7FinishButtonClick()
{
    if (!permitted(storeCheck))
        return 0;
    const WizardEntries e = entries();
    if (const auto why = wizardRefusal(e)) {
        dialogs_.error(*why);
        return 0;
    }
    // An empty callback and one that returns null are both treated as no database.
    QuickTestStore *store = store_ ? store_() : nullptr;
    if (!store) {
        dialogs_.error(QStringLiteral("Error Adding Record:  qor_tsttmplparams  no database is connected."));
        return 0;
    }
    try {
        // Creation time and creator are taken at the moment of saving, from the injected clock and
        // the shared current user.
        savedId_ = store->insertTemplate(templateFromWizard(e, clock_.now(), st_.curr_user));
    } catch (const DbError &err) {
        // Nothing of the template was stored (one transaction).
        dialogs_.error(QStringLiteral("Error Adding Record:  qor_tsttmplparams  ") + err.text());
        return 0;
    }
    dialogs_.information(QStringLiteral("Quick Test Saved Successfully!"));
    return savedId_;
}

} // namespace kv
