/*
 * Feeds the run window's raw data grid and test status panel. testStatusTexts turns the shared run
 * state and the KESTUN status into the panel's texts; the panel keeps the last texts it showed and
 * uses them as the starting point for the next update. The grid keeps room for a fixed number of
 * rows whenever its fonts, style or headers change, and scrolls to new rows while a run is going.
 * The panel shows ramp speeds and the next reading only for a Quick Test, and stays at most 191
 * pixels wide, even inside a splitter.
 */
#include "testrun/rundataview.h"

#include "testrun/runcontroller.h"
#include "widgets/gridrows.h"

#include <QEvent>
#include <QFormLayout>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace kv {

TestStatusTexts testStatusTexts(const SharedState &s, const KestunStatus &k, TestStatusTexts t)
{
    // Each test type gets the test time refreshed. Types other than 1 and 2 keep every other text
    // that was passed in, which is the panel's last shown texts.
    t.testtime = TimeInterval(s.QkTestInfo.total_testtime, false, false, true);
    switch (s.test_type) {
    case 1:
        // Replaces every field with the Quick Test texts, so nothing passed in is kept for a Quick
        // Test.
        t = QuickTestStatusTexts(s);
        break;
    case 2:
        // The loop count shows only while a KESTUN loop is open, and is blank otherwise.
        t.loopcnt = k.loopOpen ? QString::number(k.loopcounter) : QString();
        t.stpstat = k.BExecuteText;
        t.steptime = TimeInterval(double(k.update_time / 1000), false, false, true);
        t.stepval = k.str_stpval;
        break;
    default:
        break;
    }
    return t;
}

RawDataGrid::RawDataGrid(QWidget *parent) : QTableView(parent)
{
    setObjectName(QStringLiteral("rawdatagrd"));
    setAlternatingRowColors(true);
    verticalHeader()->setDefaultSectionSize(20);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Size changes that arrive while the grid is built are measured here; the filters and
    // connections below catch later ones.
    keepRowsInView();
    // A new style or font reaches the headers and the scroll bar after the grid: the rows' room is measured
    // again then.
    for (QWidget *part : {static_cast<QWidget *>(verticalHeader()), static_cast<QWidget *>(horizontalHeader()),
                          static_cast<QWidget *>(horizontalScrollBar())})
        part->installEventFilter(this);
    for (QHeaderView *h : {verticalHeader(), horizontalHeader()})
        connect(h, &QHeaderView::geometriesChanged, this, &RawDataGrid::keepRowsInView);
}

bool RawDataGrid::eventFilter(QObject *watched, QEvent *event)
{
    // Polish is watched as well because a part can take its style on being polished without ever
    // sending StyleChange.
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange || event->type() == QEvent::Polish)
        keepRowsInView();
    return QTableView::eventFilter(watched, event);
}

void RawDataGrid::keepRowsInView()
{
    // The minimum height is derived from the current header and row sizes for leastRows rows, so
    // it must be measured again after any of them change.
    setMinimumHeight(heightForRows(this, leastRows));
}

void RawDataGrid::setModel(QAbstractItemModel *model)
{
    QTableView::setModel(model);
    // A new model can bring different header sizes, so the grid's room is measured again.
    keepRowsInView();
}

void RawDataGrid::changeEvent(QEvent *event)
{
    QTableView::changeEvent(event);
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange)
        keepRowsInView();
}

void RawDataGrid::setupFor(const SharedState &s)
{
    // During a run a click selects whole rows; otherwise it selects single cells.
    setSelectionBehavior(s.test_running || s.start_test ? QAbstractItemView::SelectRows
                                                         : QAbstractItemView::SelectItems);
    QFont cells = font();
    cells.setPointSize(9);
    setFont(cells);
    QFont head = horizontalHeader()->font();
    head.setPointSize(10);
    head.setBold(true);
    horizontalHeader()->setFont(head);
    keepRowsInView();
    // New rows are followed only while a run is requested or running.
    followNewRows(s.test_running || s.start_test);
}

void RawDataGrid::setTechSupportColumns(bool shown)
{
    techColumns_ = shown;
    applyTechSupportColumns();
}

void RawDataGrid::applyTechSupportColumns()
{
    // With no model there is nothing to hide. The flag stays stored, but it is applied only on the
    // next call that reaches this point with a model.
    if (!model())
        return;
    const QList<FieldInfo> &fields = rawDataFields(RawDataset::RawDataTable);
    for (const char *name : {"rawdata", "docalc"}) {
        // Column positions come from the raw data table's field list. A field that is missing
        // (index -1) or beyond the model's columns is skipped.
        const int c = fieldIndex(fields, QLatin1String(name));
        if (c >= 0 && c < model()->columnCount())
            setColumnHidden(c, !techColumns_);
    }
}

void RawDataGrid::rowsInserted(const QModelIndex &parent, int start, int end)
{
    QTableView::rowsInserted(parent, start, end);
    // When following, every insert scrolls down so the newest record stays visible.
    if (follow_ && model())
        scrollToBottom();
}

TestStatusPanel::TestStatusPanel(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("pnl_teststat"));
    setMaximumWidth(191);
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(4, 4, 4, 4);
    auto *form = new QFormLayout;
    auto value = [this](const char *name, const QString &text) {
        auto *l = new QLabel(text, this);
        l->setObjectName(QString::fromLatin1(name));
        l->setFrameShape(QFrame::StyledPanel);
        return l;
    };
    testtime_ = value("pnl_testtime", QStringLiteral("00:00:00"));
    steptime_ = value("pnl_steptime", QStringLiteral("00:00:00"));
    nxtrdg_ = value("pnl_nxtrdg", QStringLiteral("00:00"));
    loopcnt_ = value("pnl_loopcnt", QStringLiteral("0"));
    stpstat_ = value("pnl_stpstat", QStringLiteral("Running Ramp Speeds"));
    stpstat_->setWordWrap(true);
    stepval_ = value("pnl_stepval", QString());
    nxtrdgLabel_ = new QLabel(QStringLiteral("Next Reading In"), this);
    form->addRow(QStringLiteral("Test Time"), testtime_);
    form->addRow(QStringLiteral("Step Time"), steptime_);
    form->addRow(nxtrdgLabel_, nxtrdg_);
    form->addRow(QStringLiteral("Loop Count"), loopcnt_);
    form->addRow(QStringLiteral("Step Status"), stpstat_);
    form->addRow(QString(), stepval_);
    lay->addLayout(form);
    auto *ramp = new QGroupBox(QStringLiteral("Ramp Speeds"), this);
    ramp->setObjectName(QStringLiteral("cpnl2"));
    auto *rampLay = new QVBoxLayout(ramp);
    rampLay->setContentsMargins(2, 2, 2, 2);
    cpnl2_ = ramp;
    spdsgrid_ = new QTableWidget(0, 0, ramp);
    spdsgrid_->setObjectName(QStringLiteral("spdsgrid"));
    spdsgrid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    spdsgrid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    spdsgrid_->setSelectionMode(QAbstractItemView::SingleSelection);
    // The panel is narrow: small type, the columns share its width and their titles wrap.
    QFont cells = spdsgrid_->font();
    cells.setPointSize(8);
    spdsgrid_->setFont(cells);
    QHeaderView *head = spdsgrid_->horizontalHeader();
    QFont headFont = cells;
    headFont.setBold(true);
    head->setFont(headFont);
    head->setSectionResizeMode(QHeaderView::Stretch);
    head->setMinimumSectionSize(20);
    head->setDefaultAlignment(Qt::Alignment::fromInt(Qt::AlignCenter | Qt::TextWordWrap));
    head->setMinimumHeight(2 * QFontMetrics(headFont).height() + 4);
    spdsgrid_->verticalHeader()->setFont(cells);
    spdsgrid_->verticalHeader()->setDefaultSectionSize(18);
    spdsgrid_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    rampLay->addWidget(spdsgrid_);
    lay->addWidget(ramp, 1);
    // The same texts the labels start with, so an update for a type that sets none of them leaves
    // the labels unchanged.
    texts_ = {QStringLiteral("00:00:00"), QStringLiteral("00:00:00"), QStringLiteral("00:00"), QStringLiteral("0"),
              QStringLiteral("Running Ramp Speeds"), QString()};
}

QSize TestStatusPanel::minimumSizeHint() const
{
    QSize s = QWidget::minimumSizeHint();
    // The step status label wraps its text, so the height it needs depends on the width. It is
    // measured at the panel's current width once the panel has one.
    if (layout() && width() > 0)
        s.setHeight(std::max(s.height(), layout()->totalMinimumHeightForWidth(width())));
    return s;
}

void TestStatusPanel::setupFor(int test_type)
{
    // The ramp speed grid and the next reading apply only to a Quick Test (test type 1).
    cpnl2_->setVisible(test_type == 1);
    nxtrdg_->setVisible(test_type == 1);
    nxtrdgLabel_->setVisible(test_type == 1);
}

void TestStatusPanel::copyRampSpeeds(const QTableWidget &from)
{
    // No row of an earlier run stays selected.
    spdsgrid_->setRowCount(0);
    // clear() drops the old header items along with the cells, so a source with fewer headers
    // leaves none of the old titles behind.
    spdsgrid_->clear();
    spdsgrid_->setColumnCount(from.columnCount());
    spdsgrid_->setRowCount(from.rowCount());
    for (int c = 0; c < from.columnCount(); ++c)
        if (const QTableWidgetItem *h = from.horizontalHeaderItem(c))
            spdsgrid_->setHorizontalHeaderItem(c, new QTableWidgetItem(h->text()));
    for (int r = 0; r < from.rowCount(); ++r)
        for (int c = 0; c < from.columnCount(); ++c)
            if (const QTableWidgetItem *i = from.item(r, c)) {
                auto *copy = new QTableWidgetItem(i->text());
                copy->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
                spdsgrid_->setItem(r, c, copy);
            }
    // Selects the row the source grid is on. When the source has no current row (-1),
    // selectRampRow leaves the grid unselected.
    selectRampRow(from.currentRow());
}

void TestStatusPanel::selectRampRow(int row)
{
    // Rows outside the grid are ignored, so calling this before copyRampSpeeds does nothing.
    if (row >= 0 && row < spdsgrid_->rowCount()) {
        spdsgrid_->selectRow(row);
        spdsgrid_->scrollTo(spdsgrid_->model()->index(row, 0));
    }
}

void TestStatusPanel::UpdateTestStatus(const SharedState &s, const KestunStatus &k)
{
    showTexts(testStatusTexts(s, k, texts_));
}

void TestStatusPanel::showTexts(const TestStatusTexts &t)
{
    texts_ = t;
    testtime_->setText(t.testtime);
    steptime_->setText(t.steptime);
    nxtrdg_->setText(t.nxtrdg);
    loopcnt_->setText(t.loopcnt);
    stpstat_->setText(t.stpstat);
    stepval_->setText(t.stepval);
}

void TestStatusPanel::watchSplitter(QSplitter *s)
{
    connect(s, &QSplitter::splitterMoved, this, [this, s] {
        // The pane is this panel or what holds it.
        int i = -1;
        // Walks up from the panel until it finds the widget that is a direct pane of the splitter.
        for (QWidget *p = this; p && i < 0; p = p->parentWidget())
            i = s->indexOf(p);
        // Only a horizontal splitter, and only when the pane has grown past the 191-pixel cap, is
        // adjusted.
        if (i < 0 || s->orientation() != Qt::Horizontal || s->sizes().value(i) < 192)
            return;
        QList<int> sizes = s->sizes();
        const int extra = sizes[i] - 191;
        sizes[i] = 191;
        // The width taken off goes to a neighbour. For example, pane 1 dragged to 250 is set back
        // to 191, and pane 0 gains 59. When the panel is pane 0, pane 1 gains the width instead.
        sizes[i == 0 ? 1 : i - 1] += extra;
        s->setSizes(sizes);
    });
}

} // namespace kv
