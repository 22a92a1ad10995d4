/*
 * Provides a two-tab panel, one tab for the torque-multiplier calculation and one for the
 * linearity check, each holding a grid above a chart. The multiplier tab sends its viscosity, rpm
 * and multiplier entries to TorqueMultCalculator and sets its buttons from the calculated,
 * calculationFailed and writeFinished signals. Sample rows come in through addTRQM_GridRow,
 * limited by the calculator's rowDue(). The linearity tab starts and cancels a CheckSequence and
 * fills its grid, chart and progress bar from the pointTaken, progress, finished and stopped
 * signals. Each grid cell keeps its display text and its raw value (in Qt::UserRole); tableOf
 * reads the raw values when a grid is exported.
 */
#include "service/tqmgraphview.h"

#include "core/numtext.h"
#include "instrument/vktcomms.h"
#include "service/calibration.h"
#include "service/torquemult.h"
#include "widgets/gridrows.h"

#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSplitter>
#include <QStyle>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <qcustomplot.h>

namespace kv {

namespace {

// The column order must match the setCell columns in addTRQM_GridRow: viscosity live5, temperature
// live3, speed live2, torque live1.
const QStringList sampleTitles{QStringLiteral("Viscosity"), QStringLiteral("Temperature"), QStringLiteral("Speed"),
                               QStringLiteral("Torque"), QStringLiteral("Current TRQM"), QStringLiteral("Time")};
const QStringList linTitles{QStringLiteral("S_ Stress"), QStringLiteral(" S_Rate"), QStringLiteral("Viscosity"),
                            QStringLiteral("RPM"),       QStringLiteral("torque"), QStringLiteral("temperature"),
                            QStringLiteral("pressure")};
// What each linearity column shows, with its unit, in the header's tool tip.
const QStringList linUnits{QStringLiteral("dyn/cm²"), QStringLiteral("1/s"), QStringLiteral("cP"),
                           QStringLiteral("rpm"),     QStringLiteral("%"),   QStringLiteral("°C"),
                           QStringLiteral("psi")};
// One entry per sampleTitles column; grid() reads units[c] for each title, so both lists must be
// the same length.
const QStringList sampleUnits{QStringLiteral("cP"), QStringLiteral("°C"), QStringLiteral("rpm"),
                              QStringLiteral("%"),  QString(),           QString()};

// The validator accepts "12.5" and "12,5" but refuses "1.2.3". It also accepts empty text and a
// lone separator, which is why entryChanged turns empty text into "0".
QLineEdit *numberEntry(QWidget *parent, const char *name, const QString &text, int maxLength = 0)
{
    auto *e = new QLineEdit(text, parent);
    e->setObjectName(QLatin1String(name));
    // Digits and one decimal separator of either kind.
    e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*[.,]?[0-9]*")), e));
    // A maxLength of 0 leaves the line edit's own limit in place.
    if (maxLength > 0)
        e->setMaxLength(maxLength);
    e->setAlignment(Qt::AlignRight);
    e->setMinimumWidth(70);
    e->setMaximumWidth(120);
    return e;
}

// The chart below takes the spare height; the grid keeps room for its newest rows.
void keepGridRows(QTableWidget *g)
{
    // The minimum height is taken from the current row height, so changeEvent calls this again
    // after a font or style change.
    g->setMinimumHeight(heightForRows(g, Tfram_TqMGraph::minGridRows));
}

// Each header gets a tool tip only when its unit text is not empty, as for the last two sample
// columns.
QTableWidget *grid(QWidget *parent, const char *name, const QStringList &titles, const QStringList &units)
{
    auto *g = new QTableWidget(0, int(titles.size()), parent);
    g->setObjectName(QLatin1String(name));
    for (int c = 0; c < titles.size(); ++c) {
        auto *h = new QTableWidgetItem(titles[c]);
        if (!units[c].isEmpty())
            h->setToolTip(units[c]);
        g->setHorizontalHeaderItem(c, h);
    }
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Columns as wide as their numbers; a narrow window scrolls the grid rather than cut them.
    g->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // The last column also takes any spare width, so the grid fills the pane when the columns are
    // narrower than it.
    g->horizontalHeader()->setStretchLastSection(true);
    g->horizontalHeader()->setMinimumSectionSize(60);
    g->verticalHeader()->setDefaultSectionSize(20);
    keepGridRows(g);
    return g;
}

QCustomPlot *chart(QWidget *parent, const char *name, const QString &title)
{
    auto *p = new QCustomPlot(parent);
    p->setObjectName(QLatin1String(name));
    // Row 0 becomes the title, the axis rect moves down to row 1, and the legend goes into row 2
    // below it.
    p->plotLayout()->insertRow(0);
    p->plotLayout()->addElement(0, 0, new QCPTextElement(p, title, QFont(p->font().family(), 10, QFont::Bold)));
    p->legend->setVisible(true);
    // The legend sits under the axes, so it never covers a point.
    p->axisRect()->insetLayout()->take(p->legend);
    p->plotLayout()->addElement(2, 0, p->legend);
    // The tiny stretch keeps the legend row at its minimum height, leaving the rest to the axis
    // rect.
    p->plotLayout()->setRowStretchFactor(2, 0.001);
    p->legend->setFillOrder(QCPLegend::foRowsFirst);
    p->legend->setBorderPen(Qt::NoPen);
    QFont lf = p->font();
    lf.setPointSizeF(lf.pointSizeF() * 0.9);
    p->legend->setFont(lf);
    // The plot keeps room for its labelled ticks whatever the grid above takes.
    p->axisRect()->setMinimumSize(50, Tfram_TqMGraph::minPlotHeight);
    // Few enough value labels that they stay apart on the smallest plot.
    p->yAxis->ticker()->setTickCount(4);
    p->yAxis2->ticker()->setTickCount(4);
    return p;
}

// The chart gets three quarters of the height; neither pane can be pushed out of sight.
void shareGridAndChart(QSplitter *split)
{
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 3);
    split->setChildrenCollapsible(false);
}

// The display text and the raw value are kept apart: exports read Qt::UserRole, so rounding in the
// text never reaches a workbook.
void setCell(QTableWidget *g, int row, int col, const QString &text, const QVariant &value)
{
    auto *item = new QTableWidgetItem(text);
    item->setData(Qt::UserRole, value);
    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    g->setItem(row, col, item);
}

// Example: -0.04 with 1 decimal gives "-0.0", which reads back as 0, so "0.0" is shown.
QString fixed(double v, int decimals)
{
    QString t = QLocale().toString(v, 'f', decimals);
    // A value that rounds to nothing shows no sign.
    if (t.startsWith(QLatin1Char('-')) && QLocale().toDouble(t) == 0)
        t.remove(0, 1);
    return t;
}

QLabel *unitsCaption(QWidget *parent, const char *name, const QString &text)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    QFont f = l->font();
    f.setPointSizeF(f.pointSizeF() * 0.9);
    l->setFont(f);
    l->setWordWrap(true);
    return l;
}

// At most min(rows, rowCount()) rows are read; a cell with no item becomes an invalid QVariant.
GridTable tableOf(const QTableWidget *g, const QString &sheet, const QStringList &titles, int rows)
{
    GridTable t;
    t.sheet = sheet;
    t.titles = titles;
    for (int r = 0; r < rows && r < g->rowCount(); ++r) {
        std::vector<QVariant> row;
        for (int c = 0; c < g->columnCount(); ++c) {
            const QTableWidgetItem *item = g->item(r, c);
            row.push_back(item ? item->data(Qt::UserRole) : QVariant());
        }
        t.rows.push_back(std::move(row));
    }
    return t;
}

} // namespace

// The calculator and the check sequence are held by reference and must outlive the widget.
Tfram_TqMGraph::Tfram_TqMGraph(SharedState &st, Dialogs &dialogs, TorqueMultCalculator &calc, CheckSequence &checks,
                               QWidget *parent)
    : QWidget(parent), st_(st), dialogs_(dialogs), calc_(calc), checks_(checks)
{
    setObjectName(QStringLiteral("fram_TqMGraph1"));
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(2, 2, 2, 2);
    pages_ = new QTabWidget(this);
    pages_->setObjectName(QStringLiteral("pgctrl_tqm"));
    auto *p1 = new QWidget(pages_);
    p1->setObjectName(QStringLiteral("tbsht_tqm"));
    auto *p2 = new QWidget(pages_);
    p2->setObjectName(QStringLiteral("tbsht_linearity"));
    pages_->addTab(p1, QStringLiteral("Torque Multiplier"));
    pages_->addTab(p2, QStringLiteral("&Confidence of Fit/Linearity Check "));
    v->addWidget(pages_);
    buildMultiplierPage(p1);
    buildLinearityPage(p2);

    // The file chooser is kept in chooseFile so another function can take its place; the start
    // name is the folder followed by "*.xlsx".
    chooseFile = [](QWidget *parent, const QString &folder) {
        return QFileDialog::getSaveFileName(parent, QStringLiteral("Export to Excel"),
                                            folder + QStringLiteral("*.xlsx"),
                                            QStringLiteral("Excel Files (*.xlsx)"));
    };

    connect(&calc_, &TorqueMultCalculator::calculated, this, &Tfram_TqMGraph::calculated);
    // On a failure, Calculate is switched on first and updateCalcEnabled then limits it to valid
    // entries; the timer has already stopped, so calculating() is false.
    connect(&calc_, &TorqueMultCalculator::calculationFailed, this, [this] { setButtons(true, false, false); updateCalcEnabled(); });
    connect(&calc_, &TorqueMultCalculator::writeFinished, this, &Tfram_TqMGraph::writeFinished);
    connect(&checks_, &CheckSequence::pointTaken, this, &Tfram_TqMGraph::pointTaken);
    connect(&checks_, &CheckSequence::finished, this, &Tfram_TqMGraph::checkFinished);
    connect(&checks_, &CheckSequence::stopped, this, &Tfram_TqMGraph::checkStopped);
    // The maximum is taken from each progress report, replacing the lin_numpoints set when the
    // page was built.
    connect(&checks_, &CheckSequence::progress, this, [this](int done, int total) {
        progress_->setMaximum(total);
        progress_->setValue(done);
    });
}

// Row heights follow the font, so each grid's minimum height is worked out again; the null test
// covers a change that arrives before the pages are built.
void Tfram_TqMGraph::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange)
        for (QTableWidget *g : {grid_, linGrid_})
            if (g)
                keepGridRows(g);
}

void Tfram_TqMGraph::buildMultiplierPage(QWidget *page)
{
    auto *v = new QVBoxLayout(page);
    // Height is short in the smallest window: the grid and chart take what the margins would.
    v->setContentsMargins(6, 4, 6, 4);
    v->setSpacing(4);
    auto *top = new QHBoxLayout;
    auto *box = new QGroupBox(QStringLiteral("Torque Multiplier Calculation Controls"), page);
    box->setObjectName(QStringLiteral("pnl_tqmcontrols"));
    auto *form = new QFormLayout;
    // AdvEdit1 holds the viscosity, AdvEdit2 the rpm and AdvEdit3 the multiplier; all three start
    // with text, so their textChanged connections below are made afterwards.
    AdvEdit1 = numberEntry(box, "AdvEdit1", QStringLiteral("0"));
    AdvEdit2 = numberEntry(box, "AdvEdit2", QStringLiteral("100"));
    AdvEdit2->setToolTip(
        QStringLiteral("Change value of this field and clicking Calculate OR Accept & Continue control."));
    AdvEdit3 = numberEntry(box, "AdvEdit3", QStringLiteral("0"));
    AdvEdit3->setToolTip(QStringLiteral("Multiplier could be adjusted manually by editing this field and clicking "
                                        "Accept & Continue control. "));
    auto unitRow = [box](QLineEdit *e, const QString &unit) {
        auto *w = new QWidget(box);
        auto *h = new QHBoxLayout(w);
        h->setContentsMargins(0, 0, 0, 0);
        h->addWidget(e);
        h->addWidget(new QLabel(unit, w));
        h->addStretch(1);
        return w;
    };
    form->addRow(QStringLiteral("Fluid Viscosity:"), unitRow(AdvEdit1, QStringLiteral("cP")));
    form->addRow(QStringLiteral("RPM:"), unitRow(AdvEdit2, QStringLiteral("rpm")));
    form->addRow(QStringLiteral("Calculated Multiplier:"), unitRow(AdvEdit3, QString()));
    auto *buttons = new QHBoxLayout;
    btn_Calc = new QPushButton(QStringLiteral("&Calculate"), box);
    btn_Calc->setObjectName(QStringLiteral("btn_Calc"));
    btn_Accept = new QPushButton(QStringLiteral("&Accept"), box);
    btn_Accept->setObjectName(QStringLiteral("btn_Accept"));
    btn_Accept->setToolTip(QStringLiteral("Click Accept To Use This Torque Multiplier"));
    btn_Contin = new QPushButton(QStringLiteral("Accept and continue "), box);
    btn_Contin->setObjectName(QStringLiteral("btn_Contin"));
    btn_Contin->setToolTip(
        QStringLiteral("Click Accept  & Continue to use this torque multiplier and continue calculation."));
    // Every button starts disabled. Calculate is switched on only by updateCalcEnabled, and Accept
    // and Accept and continue only by calculated().
    for (QPushButton *b : {btn_Calc, btn_Accept, btn_Contin}) {
        b->setEnabled(false);
        buttons->addWidget(b);
    }
    buttons->addStretch(1);
    // Rows as close as they read well: the smallest window has little height for the plot below.
    form->setVerticalSpacing(3);
    auto *inner = new QVBoxLayout(box);
    inner->setContentsMargins(8, 2, 8, 6);
    inner->setSpacing(4);
    inner->addLayout(form);
    inner->addLayout(buttons);
    top->addWidget(box, 1);
    v->addLayout(top);
    writeStatus_ = new QLabel(page);
    writeStatus_->setObjectName(QStringLiteral("lbl_tqmstatus"));
    writeStatus_->setWordWrap(true);
    // Shown while it has something to say: the grid and chart below get its line otherwise.
    writeStatus_->hide();
    v->addWidget(writeStatus_);

    v->addWidget(unitsCaption(page, "lbl_tqmunits",
                              QStringLiteral("Viscosity in cP, temperature in °C, speed in rpm, torque in % of full "
                                             "scale.")));

    // The grid's tools stand beside it and the chart: a row of their own would take the height the
    // smallest window needs for a readable plot.
    auto *samples = new QHBoxLayout;
    samples->setSpacing(4);
    auto *bar = new QToolBar(page);
    bar->setObjectName(QStringLiteral("tlbr_tqm"));
    bar->setOrientation(Qt::Vertical);
    bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    auto tool = [&](const char *name, const QString &text, const QString &hint, QStyle::StandardPixmap icon) {
        auto *b = new QToolButton(bar);
        b->setObjectName(QLatin1String(name));
        b->setText(text);
        b->setToolTip(hint);
        b->setIcon(style()->standardIcon(icon));
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        bar->addWidget(b);
        return b;
    };
    connect(tool("stop_btn", QStringLiteral("Stop"), QStringLiteral("Stop Calculation"), QStyle::SP_MediaStop),
            &QToolButton::clicked, this, &Tfram_TqMGraph::stop_btnClick);
    connect(tool("clear_btn", QStringLiteral("Clear"), QStringLiteral("Clear Grid & Chart "), QStyle::SP_DialogResetButton),
            &QToolButton::clicked, this, &Tfram_TqMGraph::clear_btnClick);
    // The tag is 1 here and 2 on the linearity tab's button, matching the argument each one passes
    // to xls_btnClick.
    QToolButton *xls = tool("xls_btn", QStringLiteral("Excel"), QStringLiteral("Export to Excel"), QStyle::SP_DialogSaveButton);
    xls->setProperty("tag", 1);
    connect(xls, &QToolButton::clicked, this, [this] { xls_btnClick(1); });
    samples->addWidget(bar, 0, Qt::AlignTop);

    auto *split = new QSplitter(Qt::Vertical, page);
    grid_ = grid(split, "TRQM_AdvColumnGrid1", sampleTitles, sampleUnits);
    grid_->horizontalHeader()->setSectionResizeMode(5, QHeaderView::ResizeToContents);
    chart_ = chart(split, "AdvChartView1", QStringLiteral("Calculated Viscosity At Currnet  Multiplier"));
    chart_->xAxis->setLabel(QStringLiteral("Sample reading at ~0.2 sec. intervals"));
    chart_->yAxis->setLabel(QStringLiteral("Viscosity (cP)"));
    // Graph 0 holds the measured viscosity per row, and graph 1 holds the target viscosity from
    // AdvEdit1.
    chart_->addGraph()->setName(QStringLiteral("Viscosity resulted from current TRQM"));
    chart_->graph(0)->setPen(QPen(QColor(0x1f, 0x77, 0xb4), 1.5));
    chart_->graph(0)->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssCircle, 4));
    chart_->addGraph()->setName(QStringLiteral("Target Viscosity"));
    chart_->graph(1)->setPen(QPen(QColor(0xd6, 0x27, 0x28), 1.5, Qt::DashLine));
    split->addWidget(grid_);
    split->addWidget(chart_);
    shareGridAndChart(split);
    samples->addWidget(split, 1);
    v->addLayout(samples, 1);

    connect(AdvEdit1, &QLineEdit::textChanged, this, [this] { entryChanged(AdvEdit1); });
    connect(AdvEdit2, &QLineEdit::textChanged, this, [this] { entryChanged(AdvEdit2); });
    connect(AdvEdit3, &QLineEdit::textChanged, this, [this](const QString &t) { emit multiplierTextChanged(t); });
    connect(btn_Calc, &QPushButton::clicked, this, &Tfram_TqMGraph::btn_CalcClick);
    connect(btn_Accept, &QPushButton::clicked, this, &Tfram_TqMGraph::btn_AcceptClick);
    connect(btn_Contin, &QPushButton::clicked, this, &Tfram_TqMGraph::btn_ContinClick);
}

void Tfram_TqMGraph::buildLinearityPage(QWidget *page)
{
    auto *v = new QVBoxLayout(page);
    // Height is short in the smallest window: the grid and chart take what the margins would.
    v->setContentsMargins(6, 4, 6, 4);
    v->setSpacing(4);
    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Fluid Viscosity"), page));
    // Unlike the multiplier tab's entries, this one is limited to 5 characters.
    AdvEdit4 = numberEntry(page, "AdvEdit4", QStringLiteral("0"), 5);
    row->addWidget(AdvEdit4);
    row->addWidget(new QLabel(QStringLiteral("cP"), page));
    row->addSpacing(20);
    row->addWidget(new QLabel(QStringLiteral("Linearity:"), page));
    linResult_ = new QLabel(QStringLiteral("0.0"), page);
    linResult_->setObjectName(QStringLiteral("lbl_linresult"));
    QFont f = linResult_->font();
    f.setBold(true);
    linResult_->setFont(f);
    linResult_->setMinimumWidth(70);
    row->addWidget(linResult_);
    btn_run = new QPushButton(QStringLiteral("&Run"), page);
    btn_run->setObjectName(QStringLiteral("btn_run"));
    btn_cancel = new QPushButton(QStringLiteral("&Cancel"), page);
    btn_cancel->setObjectName(QStringLiteral("btn_cancel"));
    auto *xls = new QToolButton(page);
    xls->setObjectName(QStringLiteral("xls_btn2"));
    xls->setProperty("tag", 2);
    xls->setText(QStringLiteral("Excel"));
    xls->setToolTip(QStringLiteral("Expor Linearity Check Data to Excel"));
    xls->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    xls->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    row->addStretch(1);
    v->addLayout(row);
    auto *commands = new QHBoxLayout;
    commands->addWidget(btn_run);
    commands->addWidget(btn_cancel);
    commands->addWidget(xls);
    commands->addStretch(1);
    v->addLayout(commands);
    progress_ = new QProgressBar(page);
    progress_->setObjectName(QStringLiteral("pb_lincheck"));
    // The progress bar starts at 0 of lin_numpoints until the first progress report gives the real
    // total.
    progress_->setRange(0, lin_numpoints);
    progress_->setValue(0);
    progress_->setFormat(QStringLiteral("%v of %m"));
    v->addWidget(progress_);
    v->addWidget(unitsCaption(page, "lbl_linunits",
                              QStringLiteral("Shear stress in dyn/cm², shear rate in 1/s, viscosity in cP, speed in "
                                             "rpm, torque in %, temperature in °C, pressure in psi.")));

    auto *split = new QSplitter(Qt::Vertical, page);
    linGrid_ = grid(split, "Lin_AdvColumnGrid1", linTitles, linUnits);
    linChart_ = chart(split, "AdvChartView2", QStringLiteral("Confidence of Fit "));
    linChart_->xAxis->setLabel(QStringLiteral("Shear Rate (1/s)"));
    linChart_->yAxis->setLabel(QStringLiteral("Shear Stress (dyn/cm²)"));
    linChart_->yAxis2->setVisible(true);
    linChart_->yAxis2->setLabel(QStringLiteral("Calculated Viscosity (cP)"));
    linChart_->addGraph(linChart_->xAxis, linChart_->yAxis)->setName(QStringLiteral("Shear Stress to Shear Rate relation  "));
    linChart_->graph(0)->setPen(QPen(QColor(0x1f, 0x77, 0xb4), 1.5));
    linChart_->graph(0)->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDisc, 6));
    linChart_->addGraph(linChart_->xAxis, linChart_->yAxis2)->setName(QStringLiteral("Calculated Viscosity"));
    linChart_->graph(1)->setPen(QPen(QColor(0x2c, 0xa0, 0x2c), 1.5));
    linChart_->graph(1)->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssSquare, 6));
    split->addWidget(linGrid_);
    split->addWidget(linChart_);
    shareGridAndChart(split);
    v->addWidget(split, 1);

    connect(btn_run, &QPushButton::clicked, this, &Tfram_TqMGraph::btn_runClick);
    connect(btn_cancel, &QPushButton::clicked, this, &Tfram_TqMGraph::btn_cancelClick);
    connect(xls, &QToolButton::clicked, this, [this] { xls_btnClick(2); });
    // Sets the empty linearity chart's starting ranges before the tab is first shown.
    clearLinearity();
}

void Tfram_TqMGraph::SetupTRQMChart(const QString &)
{
    // The argument is ignored. The x range covers at least 10 rows even with fewer points.
    chart_->xAxis->setRange(0, qMax(rowCount_, 10));
    chart_->rescaleAxes(true);
    // Whatever the data, the x axis starts at 0.
    chart_->xAxis->setRangeLower(0);
    chart_->replot();
}

// rowCount_ is one past the newest row: row r = rowCount_ - 1 is filled and its chart point sits
// at x = rowCount_. After a clear, the first sample therefore goes into row 0 at x 1. Records that
// come sooner than rowDue allows are dropped entirely, from both the grid and the chart.
void Tfram_TqMGraph::addTRQM_GridRow(double live1, double live2, double live3, double, double live5, double, int)
{
    if (!calc_.rowDue())
        return;
    const int r = rowCount_ - 1;
    // The grid grows only when needed, one row per accepted record.
    if (grid_->rowCount() < rowCount_)
        grid_->setRowCount(rowCount_);
    setCell(grid_, r, 0, fixed(live5, 1), live5);
    setCell(grid_, r, 1, fixed(live3, 1), live3);
    setCell(grid_, r, 2, fixed(live2, 1), live2);
    setCell(grid_, r, 3, fixed(live1, 1), live1);
    // This column shows the multiplier the instrument holds (currentMemRec), not the one just
    // calculated.
    setCell(grid_, r, 4, QString::number(st_.currentMemRec.TorqueMult), double(st_.currentMemRec.TorqueMult));
    const QDateTime now = calc_.clock().now();
    // The milliseconds are added without padding, so 5 ms appears as ".5".
    const QString stamp = QLocale().toString(now, QStringLiteral("dd/MM/yy hh:mm:ss.")) + QString::number(now.time().msec());
    setCell(grid_, r, 5, stamp, stamp);
    grid_->scrollToItem(grid_->item(r, 0));
    // The target line takes the viscosity entry with its fraction dropped, so 100.7 is drawn at
    // 100.
    const double target = std::trunc(parseNumber(AdvEdit1->text()).value_or(0));
    chart_->graph(0)->addData(rowCount_, live5);
    chart_->graph(1)->addData(rowCount_, target);
    chart_->rescaleAxes();
    // After the fit to the data, the x axis is put back to 0..max(rowCount_, 10).
    chart_->xAxis->setRange(0, qMax(rowCount_, 10));
    // A queued replot lets a burst of rows cause a single redraw.
    chart_->replot(QCustomPlot::rpQueuedReplot);
    ++rowCount_;
}

// Empty text is replaced by "0". That change comes back through textChanged, and that second pass
// is the one that updates Calculate.
void Tfram_TqMGraph::entryChanged(QLineEdit *edit)
{
    if (edit->text().isEmpty()) {
        edit->setText(QStringLiteral("0"));
        return; // the change of that text comes back here
    }
    updateCalcEnabled();
}

void Tfram_TqMGraph::updateCalcEnabled()
{
    auto wholeAboveZero = [](const QLineEdit *e) {
        const std::optional<qlonglong> v = parseInteger(e->text());
        return v && *v > 0;
    };
    // Both entries must read as integers above 0, and Calculate stays off while a calculation is
    // timing.
    btn_Calc->setEnabled(wholeAboveZero(AdvEdit1) && wholeAboveZero(AdvEdit2) && !calc_.calculating());
}

void Tfram_TqMGraph::setButtons(bool calc, bool accept, bool contin)
{
    btn_Calc->setEnabled(calc);
    btn_Accept->setEnabled(accept);
    btn_Contin->setEnabled(contin);
}

void Tfram_TqMGraph::startCalculation(bool keepSampling)
{
    // The entries are passed on before the calculator is asked, so they are sent even when the
    // calculation is refused.
    emit entriesCopied(AdvEdit1->text(), AdvEdit2->text());
    if (!calc_.calculate(AdvEdit1->text(), AdvEdit2->text(), keepSampling)) {
        // Refused: it has said why.
        setButtons(true, false, false);
        updateCalcEnabled();
        return;
    }
    if (showMessage)
        showMessage(tqmCalculatingText, tqm_message_ms);
}

void Tfram_TqMGraph::btn_CalcClick()
{
    // Refused: the view stays as it was.
    if (!calc_.permitted())
        return;
    // All three buttons stay off until calculated() or calculationFailed() switches them back on.
    setButtons(false, false, false);
    writeStatus_->clear();
    writeStatus_->hide();
    startCalculation(true);
}

void Tfram_TqMGraph::calculated(quint16 multiplier)
{
    // Setting the text also emits multiplierTextChanged through the connection made on AdvEdit3.
    AdvEdit3->setText(QString::number(multiplier));
    setButtons(true, true, true);
}

void Tfram_TqMGraph::btn_AcceptClick()
{
    if (!calc_.permitted())
        return;
    setButtons(true, false, false);
    updateCalcEnabled();
    // Sampling is marked off here as well as inside accept(), so it ends even when the permission
    // check inside accept() fails.
    st_.tqmultiplier.incalc = false;
    emit multiplierTextChanged(AdvEdit3->text());
    // The status line reports either the write in progress or, at once, that nothing was written.
    showWriteStatus(calc_.accept(AdvEdit3->text(), false));
    // Two stop commands, one after the other.
    GotoSpeed(st_, 0, 0);
    GotoSpeed(st_, 0, 0);
}

void Tfram_TqMGraph::btn_ContinClick()
{
    // Not even the speed goes out for a user who may not use the calculator.
    if (!calc_.permitted())
        return;
    setButtons(false, false, false);
    // The rpm entry is sent first; if it does not parse, speed 0 goes out.
    GotoSpeed(st_, double(parseInteger(AdvEdit2->text()).value_or(0)), 0);
    emit multiplierTextChanged(AdvEdit3->text());
    const bool writing = calc_.accept(AdvEdit3->text(), true);
    showWriteStatus(writing);
    if (!writing) {
        // After a refusal, both accept buttons come back so the user can correct the multiplier
        // text and try again.
        setButtons(false, true, true);
        updateCalcEnabled();
        return;
    }
    // A fresh calculation starts with the write still pending; writeFinished() reports on the
    // write separately.
    startCalculation(true);
}

void Tfram_TqMGraph::showWriteStatus(bool writing)
{
    // A refused text, or a write the link refused, leaves the instrument as it was.
    if (writing)
        writeStatus_->setText(
            QStringLiteral("Writing torque multiplier %1 to the instrument...").arg(AdvEdit3->text().trimmed()));
    else
        writeFinished(false);
    writeStatus_->show();
}

void Tfram_TqMGraph::writeFinished(bool written)
{
    // Both texts take the multiplier from currentMemRec, which is the value read back on success
    // and the instrument's unchanged value on failure.
    writeStatus_->setText(written ? QStringLiteral("Torque multiplier %1 is written to the instrument and read back.")
                                        .arg(st_.currentMemRec.TorqueMult)
                                  : QStringLiteral("The torque multiplier was NOT written: the instrument keeps %1.")
                                        .arg(st_.currentMemRec.TorqueMult));
    writeStatus_->show();
}

void Tfram_TqMGraph::stop_btnClick()
{
    calc_.stop();
    updateCalcEnabled();
}

void Tfram_TqMGraph::clear_btnClick()
{
    // Clearing also stops the motor, and the row numbering restarts at 1, so the next sample goes
    // into row 0.
    GotoSpeed(st_, 0, 0);
    rowCount_ = 1;
    grid_->setRowCount(0);
    chart_->graph(0)->data()->clear();
    chart_->graph(1)->data()->clear();
    chart_->xAxis->setRange(0, 10);
    chart_->replot();
}

GridTable Tfram_TqMGraph::sampleTable() const
{
    // rowCount_ - 1 is the number of rows filled since the last clear.
    return tableOf(grid_, QStringLiteral("Torque Multiplier"), sampleTitles, rowCount_ - 1);
}

GridTable Tfram_TqMGraph::linearityTable() const
{
    GridTable t = tableOf(linGrid_, QStringLiteral("Linearity"), linTitles, linGrid_->rowCount());
    // The result text carries its unit already.
    QString result = linResult_->text().trimmed();
    // With no result there is only a "not calculated" footer. Otherwise a missing "%" is added, so
    // "0.8" becomes "Linearity is at 0.8 %".
    if (result == linNotCalculatedText) {
        t.footer = QStringLiteral("Linearity was not calculated");
        return t;
    }
    if (!result.endsWith(QLatin1Char('%')))
        result += QStringLiteral(" %");
    t.footer = QStringLiteral("Linearity is at ") + result;
    return t;
}

void Tfram_TqMGraph::xls_btnClick(int tag)
{
    // With no chooser set, or when the user cancels, nothing is exported.
    const QString chosen = chooseFile ? chooseFile(this, st_.com_app_data_path) : QString();
    if (chosen.isEmpty())
        return;
    QString error;
    const QString path = WorkbookFileName(chosen);
    // Tag 2 exports the linearity grid; any other tag exports the sample grid.
    if (!ExportGrid(tag == 2 ? linearityTable() : sampleTable(), path, &error))
        dialogs_.error(QStringLiteral("The grid was not exported: ") + error);
    else if (showMessage)
        showMessage(QStringLiteral("Exported to ") + QDir::toNativeSeparators(path), 3000);
}

// ---- linearity ----

void Tfram_TqMGraph::SetUP_LinGrhpGrid()
{
    // Stops the motor and empties the linearity grid, chart and progress bar.
    GotoSpeed(st_, 0, 0);
    clearLinearity();
}

void Tfram_TqMGraph::clearLinearity()
{
    linGrid_->setRowCount(0);
    linChart_->graph(0)->data()->clear();
    linChart_->graph(1)->data()->clear();
    linChart_->yAxis->setRange(0, 12);
    linChart_->xAxis->setRange(0, 10);
    linChart_->yAxis2->setRange(0, 12);
    progress_->setValue(0);
    linChart_->replot();
}

void Tfram_TqMGraph::btn_runClick()
{
    if (!checks_.permitted())
        return;
    // The bob check comes before anything is cleared, so a refused run leaves the previous results
    // on screen.
    if (!LinearityBobAllowed(st_.geometry.bob)) {
        dialogs_.error(linWrongBobText);
        return;
    }
    SetUP_LinGrhpGrid();
    // Run stays disabled for the whole check and comes back through checkFinished(),
    // checkStopped() or a refused start.
    btn_run->setEnabled(false);
    if (!checks_.startLinearity(AdvEdit4->text())) {
        btn_run->setEnabled(true);
        return;
    }
    // "..." marks a check in progress; checkStopped() replaces only this text.
    linResult_->setText(QStringLiteral("..."));
}

void Tfram_TqMGraph::btn_cancelClick()
{
    // Run is enabled again at once, without waiting for the stopped signal.
    checks_.cancel();
    btn_run->setEnabled(true);
    SetUP_LinGrhpGrid();
}

void Tfram_TqMGraph::pointTaken(int index, const LinearityRow &row)
{
    // The grid grows to index + 1 rows, so a point that comes out of order leaves empty rows,
    // which export as invalid values.
    if (linGrid_->rowCount() < index + 1)
        linGrid_->setRowCount(index + 1);
    setCell(linGrid_, index, 0, fixed(row.sstress, 2), row.sstress);
    setCell(linGrid_, index, 1, fixed(row.srate, 2), row.srate);
    setCell(linGrid_, index, 2, fixed(row.viscosity, 2), row.viscosity);
    setCell(linGrid_, index, 3, fixed(row.rpm, 2), row.rpm);
    setCell(linGrid_, index, 4, generalNumber(row.torque), row.torque);
    setCell(linGrid_, index, 5, fixed(row.temperature, 2), row.temperature);
    setCell(linGrid_, index, 6, fixed(row.pressure, 2), row.pressure);
    linChart_->graph(0)->addData(row.srate, row.sstress);
    linChart_->graph(1)->addData(row.srate, row.viscosity);
    // Every point stays in sight, not only the newest.
    linChart_->xAxis->setRange(0, qMax(linChart_->xAxis->range().upper, qMax(10.0, row.srate * 1.1)));
    linChart_->yAxis->setRange(0, qMax(linChart_->yAxis->range().upper, qMax(12.0, row.sstress + 10)));
    linChart_->yAxis2->setRange(0, qMax(linChart_->yAxis2->range().upper, qMax(12.0, 2 * row.viscosity)));
    linChart_->replot(QCustomPlot::rpQueuedReplot);
}

void Tfram_TqMGraph::checkFinished(CheckSequence::Kind kind, const QString &resultText)
{
    // Finished signals for other kinds of check are ignored, so they never change the linearity
    // result.
    if (kind != CheckSequence::Kind::Linearity)
        return;
    linResult_->setText(resultText);
    btn_run->setEnabled(true);
}

void Tfram_TqMGraph::checkStopped()
{
    btn_run->setEnabled(true);
    // A check stopped before its result goes back to "0.0", while a result already shown is kept.
    if (linResult_->text() == QLatin1String("..."))
        linResult_->setText(QStringLiteral("0.0"));
}

} // namespace kv
