/*
 * Builds the power-law page. A toolbar holds three exports and Close, and a side panel holds four
 * shear-rate fields with an Update button and three unit lists. The power-law rows are shown in a
 * table beside a two-axis chart of n' and K' against time. The table reads the model through
 * PLHeaderProxy, which names the viscosity columns after the current rates and formats the
 * unit-dependent columns. Any reset, insert or data change in the model redraws the chart. Exports
 * and unit recording act only after setRun has given a positive data id.
 */
#include "testrun/plpageview.h"

#include "datastore/fields.h"
#include "datastore/sqlexec.h"
#include "testrun/testgraphview.h"
#include "widgets/graphscale.h"
#include "widgets/gridrows.h"
#include "widgets/plotroom.h"

#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>

#include <qcustomplot.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace kv {

// The power-law rows with the viscosity columns named after the shear rates.
class PLHeaderProxy : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    // Captions for the four columns from u1 on; an empty caption keeps the model's own header.
    QString labels[4];
    QVariant headerData(int section, Qt::Orientation o, int role) const override
    {
        // Column positions come from plDataFields, so the proxy matches only while the source
        // columns follow that field list.
        if (o == Qt::Horizontal && role == Qt::DisplayRole && sourceModel()) {
            const int u1 = fieldIndex(plDataFields(), QStringLiteral("u1"));
            if (u1 >= 0 && section >= u1 && section < u1 + 4 && !labels[section - u1].isEmpty())
                return labels[section - u1];
        }
        return QIdentityProxyModel::headerData(section, o, role);
    }
    // K' and the viscosities at the four shear rates depend on the chosen units, so their size does too:
    // each column shows one number of decimals, enough for six significant digits of its largest value.
    QVariant data(const QModelIndex &index, int role) const override
    {
        // Rounds the EditRole value so the raw number is formatted; a value that is not a number
        // falls through unchanged.
        if (role == Qt::DisplayRole && unitDependent(index.column())) {
            bool ok = false;
            const double d = QIdentityProxyModel::data(index, Qt::EditRole).toDouble(&ok);
            if (ok) {
                QLocale loc;
                loc.setNumberOptions(QLocale::OmitGroupSeparator);
                return loc.toString(d, 'f', columnDecimals(index.column()));
            }
        }
        return QIdentityProxyModel::data(index, role);
    }
    // Scans every row of the column on each call. A largest value of 1234.5 has floor(log10) 3,
    // giving 5 - 3 = 2 decimals. A largest of 0.00123 gives 5 - (-3) = 8, clamped to 6. Empty,
    // all-zero or non-finite columns get 2.
    int columnDecimals(int column) const
    {
        double largest = 0;
        for (int r = 0; r < rowCount(); ++r)
            largest = std::max(largest, std::abs(QIdentityProxyModel::data(this->index(r, column), Qt::EditRole).toDouble()));
        if (largest <= 0 || !std::isfinite(largest))
            return 2;
        return std::clamp(5 - int(std::floor(std::log10(largest))), 0, 6);
    }
    static bool unitDependent(int column)
    {
        const int u1 = fieldIndex(plDataFields(), QStringLiteral("u1"));
        const int kprime = fieldIndex(plDataFields(), QStringLiteral("calc_Kprime"));
        return (u1 >= 0 && column >= u1 && column < u1 + 4) || (kprime >= 0 && column == kprime);
    }
    // Marks every horizontal header as changed, so views fetch the new labels.
    void relabel() { headerDataChanged(Qt::Horizontal, 0, columnCount() - 1); }
};

namespace {

// The tag property holds the list's kind number, matching UnitKind.
QComboBox *unitCombo(QWidget *parent, const char *name, const QStringList &items, int tag)
{
    auto *c = new QComboBox(parent);
    c->setObjectName(QString::fromLatin1(name));
    c->addItems(items);
    c->setProperty("tag", tag);
    return c;
}

} // namespace

PowerLawPage::PowerLawPage(SharedState &state, Dialogs &dialogs, TQorDataModule1 &data, ReportLibrary &reports,
                           TestGraphPanel *graph, QWidget *parent)
    : QWidget(parent), state_(state), dialogs_(dialogs), data_(data), reports_(reports), graph_(graph)
{
    setObjectName(QStringLiteral("PowerLawPage"));
    // Evaluated at each export, so it follows the data module's connection at that moment.
    connectionText_ = [this] { return data_.resolvedConnection().description.toText(); };

    tools_ = new QToolBar(this);
    tools_->setObjectName(QStringLiteral("AdvToolBar2"));
    // Each button says what it does under its icon; the hint says it in full.
    tools_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    struct Tool {
        const char *name;
        const char *caption;
        const char *hint;
        QStyle::StandardPixmap icon;
        std::function<void()> run;
    };
    const Tool tools[] = {
        {"xlsraw_btn", "Raw Data", "Raw Data Export to Excel", QStyle::SP_FileDialogDetailedView, [this] { xlsraw_btnClick(); }},
        {"xlspl_btn", "Power Law", "Power Law Data Export to Excel", QStyle::SP_FileDialogContentsView,
         [this] { xlspl_btnClick(); }},
        {"xlsall_btn", "Full Data", "Full Data Export to Excel (Test method info, Raw Data, Graphs, and Power Law Data)",
         QStyle::SP_DialogSaveButton, [this] { xlsall_btnClick(); }},
    };
    for (const Tool &t : tools) {
        QAction *a = tools_->addAction(style()->standardIcon(t.icon), QString::fromLatin1(t.caption));
        a->setObjectName(QString::fromLatin1(t.name));
        a->setToolTip(QString::fromLatin1(t.hint));
        // The tool button gets the action's name too, so both can be found by name.
        tools_->widgetForAction(a)->setObjectName(QString::fromLatin1(t.name));
        connect(a, &QAction::triggered, this, t.run);
    }
    // Close stands apart from the exports, at the bar's far end.
    auto *gap = new QWidget(tools_);
    gap->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    tools_->addWidget(gap);
    tools_->addSeparator();
    QAction *exit = tools_->addAction(style()->standardIcon(QStyle::SP_DialogCloseButton), QStringLiteral("Close"));
    exit->setObjectName(QStringLiteral("exit_btn"));
    exit->setToolTip(QStringLiteral("Close Data Window"));
    tools_->widgetForAction(exit)->setObjectName(QStringLiteral("exit_btn"));
    connect(exit, &QAction::triggered, this, &PowerLawPage::closeRequested);

    // Shear rates and units.
    auto *side = side_ = new QWidget(this);
    // Kept for resizeEvent, which measures both forms' widths.
    auto *form = rates_ = new QFormLayout(side);
    form->setContentsMargins(0, 0, 0, 0);
    for (int i = 0; i < 4; ++i) {
        sr_[i] = new QLineEdit(QStringLiteral("0.00"), side);
        sr_[i]->setObjectName(QStringLiteral("edt_sr%1").arg(i + 1));
        auto *rate = new QHBoxLayout;
        rate->addWidget(sr_[i], 1);
        rate->addWidget(new QLabel(QStringLiteral("1/sec"), side));
        form->addRow(QStringLiteral("Shear Rate %1").arg(i + 1), rate);
    }
    auto *calc = new QPushButton(QStringLiteral("Update"), side);
    calc->setObjectName(QStringLiteral("btn_calcviscs"));
    calc->setToolTip(QStringLiteral("Chick to update PL shear rate parameter values "));
    form->addRow(calc);
    connect(calc, &QPushButton::clicked, this, &PowerLawPage::btn_calcviscsClick);

    units_ = new QWidget(side);
    units_->setObjectName(QStringLiteral("pnl_plunits"));
    auto *uf = unitsForm_ = new QFormLayout(units_);
    uf->setContentsMargins(0, 0, 0, 0);
    visc_ = unitCombo(units_, "cb_viscunits", viscosityUnitItems(), 1);
    tmpt_ = unitCombo(units_, "cb_tmptunits", temperatureUnitItems(), 2);
    kp_ = unitCombo(units_, "cb_kpunits", kPrimeUnitItems(), 3);
    uf->addRow(QStringLiteral("Viscosity"), visc_);
    uf->addRow(QStringLiteral("Temperature"), tmpt_);
    uf->addRow(QStringLiteral("K'"), kp_);
    form->addRow(units_);
    // activated fires only for a user's choice, so indexes set in code record nothing.
    connect(visc_, &QComboBox::activated, this, [this] { cb_unitsChange(UnitKind::Viscosity); });
    connect(tmpt_, &QComboBox::activated, this, [this] { cb_unitsChange(UnitKind::Temperature); });
    connect(kp_, &QComboBox::activated, this, [this] { cb_unitsChange(UnitKind::KPrime); });

    proxy_ = new PLHeaderProxy(this);
    proxy_->setSourceModel(&data_.PLDataTable());
    grid_ = new QTableView(this);
    grid_->setObjectName(QStringLiteral("pldatagrid"));
    grid_->setModel(proxy_);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->verticalHeader()->setDefaultSectionSize(20);
    // Keeps room for shownRows rows at the 20-pixel row height.
    grid_->setMinimumHeight(heightForRows(grid_, shownRows));
    // Hidden flags come from the field list; the identity proxy keeps the source's column order,
    // so the indexes match.
    for (int c = 0; c < plDataFields().size(); ++c)
        grid_->setColumnHidden(c, plDataFields()[c].hidden);

    chart_ = new QCustomPlot(this);
    chart_->setObjectName(QStringLiteral("pldatachart"));
    chart_->setMinimumHeight(160);
    // Graph 0 (n') uses the left axis and graph 1 (K') the right one.
    chart_->addGraph(chart_->xAxis, chart_->yAxis);
    chart_->addGraph(chart_->xAxis, chart_->yAxis2);
    chart_->yAxis2->setVisible(true);
    chart_->legend->setVisible(true);
    keepPlotReadable(chart_);
    // SetupChart ends in reloadChart, so the chart starts from whatever the model already holds.
    SetupChart();

    auto *split = new QSplitter(Qt::Vertical, this);
    split->setChildrenCollapsible(false);
    split->addWidget(grid_);
    split->addWidget(chart_);
    // The shear rates and units beside the rows and the chart where the page is wide enough, below them
    // where it is not (see resizeEvent).
    body_ = new QBoxLayout(QBoxLayout::LeftToRight);
    body_->addWidget(split, 1);
    body_->addWidget(side);
    auto *lay = new QVBoxLayout(this);
    lay->addWidget(tools_);
    lay->addLayout(body_, 1);

    auto reload = [this] { reloadChart(); };
    // Any of these three model signals redraws the chart.
    connect(&data_.PLDataTable(), &QAbstractItemModel::modelReset, this, reload);
    connect(&data_.PLDataTable(), &QAbstractItemModel::rowsInserted, this, reload);
    connect(&data_.PLDataTable(), &QAbstractItemModel::dataChanged, this, reload);
}

namespace {

// The width a form needs: the widest caption, the spacing, the widest field at its least.
int formWidth(const QFormLayout *form)
{
    // Captions count at their preferred width and fields at their least, so the sum is the
    // narrowest width the form fits in.
    int captions = 0, fields = 0;
    for (int r = 0; r < form->rowCount(); ++r) {
        if (const QLayoutItem *l = form->itemAt(r, QFormLayout::LabelRole))
            captions = std::max(captions, l->sizeHint().width());
        if (const QLayoutItem *f = form->itemAt(r, QFormLayout::FieldRole))
            fields = std::max(fields, f->minimumSize().width());
    }
    const QMargins m = form->contentsMargins();
    return captions + std::max(0, form->horizontalSpacing()) + fields + m.left() + m.right();
}

} // namespace

// Puts the side panel beside the rows when the room left after the body's spacing covers
// minChartBesideUnits plus the wider form, and below them otherwise. With room 900, spacing 6, a
// 300-wide side and a 500 minimum, 894 >= 800 keeps it beside. The direction is set only when it
// differs.
void PowerLawPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const int side = std::max(formWidth(rates_), formWidth(unitsForm_));
    const QMargins m = layout()->contentsMargins();
    const int room = width() - m.left() - m.right();
    const bool beside = room - std::max(0, body_->spacing()) >= minChartBesideUnits + side;
    const auto direction = beside ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    if (body_->direction() != direction)
        body_->setDirection(direction);
}

// Any kind other than the first two maps to the K' list.
QComboBox *PowerLawPage::unitList(UnitKind k) const
{
    return k == UnitKind::Viscosity ? visc_ : k == UnitKind::Temperature ? tmpt_ : kp_;
}

// Only stored here; unit recording and the exports read them later.
void PowerLawPage::setRun(int dataId, RunTables tables)
{
    dataId_ = dataId;
    tables_ = tables;
}

// A blank or whitespace-only text takes its slot's default; any other text is kept untrimmed.
void PowerLawPage::setShearRateTexts(const QStringList &texts)
{
    static const char *fallback[4] = {"511", "170", "100", "40"};
    for (int i = 0; i < 4; ++i) {
        const QString t = texts.value(i).trimmed();
        sr_[i]->setText(t.isEmpty() ? QString::fromLatin1(fallback[i]) : texts.value(i));
    }
}

QStringList PowerLawPage::shearRateTexts() const
{
    QStringList out;
    for (QLineEdit *e : sr_)
        out << e->text();
    return out;
}

bool PowerLawPage::GetShearRates()
{
    return kv::GetShearRates(shearRateTexts(), state_, dialogs_);
}

void PowerLawPage::UpdateSRLabels()
{
    for (int i = 0; i < 4; ++i)
        proxy_->labels[i] = shearRateLabel(state_.AtShearRates[i + 1]);
    proxy_->relabel();
}

// Labels and the model refresh follow only when all four rates were read.
void PowerLawPage::btn_calcviscsClick()
{
    if (!GetShearRates())
        return;
    UpdateSRLabels();
    data_.PLDataTable().refresh();
}

UnitIndexes PowerLawPage::listIndexes() const
{
    return {visc_->currentIndex(), tmpt_->currentIndex(), kp_->currentIndex()};
}

// A position outside its list leaves that list as it is.
void PowerLawPage::showUnitLists(const UnitIndexes &ix)
{
    for (auto [list, i] : {std::pair{visc_, ix.visc}, std::pair{tmpt_, ix.tmpt}, std::pair{kp_, ix.kp}})
        if (i >= 0 && i < list->count())
            list->setCurrentIndex(i);
    // The rows are recomputed in the units now chosen.
    data_.PLDataTable().refresh();
}

QString PowerLawPage::GetUnitsStr() const { return kv::GetUnitsStr(state_.units); }

void PowerLawPage::SetUnitsFromStr(const QString &units)
{
    const UnitIndexes ix = kv::SetUnitsFromStr(units, state_.units);
    // The lists' activated signal runs the handler only for a user's choice.
    visc_->setCurrentIndex(ix.visc);
    tmpt_->setCurrentIndex(ix.tmpt);
    kp_->setCurrentIndex(ix.kp);
}

// The grid is disabled under a wait cursor while the unit is applied and recorded. Recording
// happens only for a shown run, and a database error is just logged, so the shown units change
// even when they are not saved.
void PowerLawPage::cb_unitsChange(UnitKind kind)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    grid_->setEnabled(false);
    applyUnitChange(state_, kind, unitList(kind)->currentIndex(), listIndexes());
    // The rows keep base units; only the units they are shown in are recorded with them.
    if (dataId_ > 0) {
        try {
            data_.runData().setPLDisplayUnits(tables_, dataId_, GetUnitsStr());
        } catch (const DbError &e) {
            qWarning("display units not recorded: %s", e.what());
        }
    }
    grid_->setEnabled(true);
    QApplication::restoreOverrideCursor();
    data_.PLDataTable().refresh();
}

void PowerLawPage::SetupChart()
{
    chart_->graph(0)->setName(QStringLiteral("n'"));
    chart_->graph(1)->setName(QStringLiteral("K'"));
    const QColor c0(0, 0, 192), c1(192, 0, 0);
    chart_->graph(0)->setPen(QPen(c0, 2));
    chart_->graph(1)->setPen(QPen(c1, 2));
    chart_->graph(0)->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssCircle, 5));
    chart_->graph(1)->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssSquare, 5));
    chart_->yAxis->setLabel(QStringLiteral("n'"));
    chart_->yAxis->setLabelColor(c0);
    chart_->yAxis->setTickLabelColor(c0);
    chart_->yAxis2->setLabel(QStringLiteral("K'"));
    chart_->yAxis2->setLabelColor(c1);
    chart_->yAxis2->setTickLabelColor(c1);
    chart_->yAxis2->setTickLabels(true);
    // Room outside the right axis's title, so the rotated "K'" is never cut at the chart's edge.
    chart_->yAxis2->setPadding(8);
    reloadChart();
}

// Recomputes each row with the current units, shear rates and time divisor. n' is plotted as
// stored, while time and K' are plotted as computed.
void PowerLawPage::reloadChart()
{
    const PLDataModel &m = data_.PLDataTable();
    const int n = m.rowCount();
    QVector<double> t(n), np(n), kp(n);
    for (int i = 0; i < n; ++i) {
        const PLComputed c = computePL(m.row(i), state_.units, state_.AtShearRates, state_.time_divisor);
        t[i] = c.totaltime;
        np[i] = m.row(i).nprime;
        kp[i] = c.calc_Kprime;
    }
    chart_->graph(0)->setData(t, np);
    chart_->graph(1)->setData(t, kp);
    chart_->xAxis->setLabel(axisTitle(QStringLiteral("Time"), axisUnit(axTime, state_)));
    chart_->rescaleAxes();
    // The time axis runs around the points: one point (or all at one time) gets a span of its own.
    if (n > 0) {
        const auto [lo, hi] = std::minmax_element(t.cbegin(), t.cend());
        const double span = *hi - *lo;
        // Times from 0 to 100 get 5 on each side; a single point at 30 gets max(1, 3) = 3 on each
        // side.
        const double pad = span > 1e-9 ? span * 0.05 : std::max(1.0, std::abs(*lo) * 0.1);
        chart_->xAxis->setRange(*lo - pad, *hi + pad);
    }
    // A value that hardly changes over the run would otherwise fill the axis with equal tick labels.
    for (QCPAxis *axis : {chart_->yAxis, chart_->yAxis2}) {
        const QCPRange r = axis->range();
        // An axis narrower than 20% of its centre's size, with 0.1 at least, is widened around its
        // centre: 0.98..1.02 becomes 0.9..1.1.
        const double least = std::max(std::abs(r.center()) * 0.2, 0.1);
        if (r.size() < least)
            axis->setRange(r.center() - least / 2, r.center() + least / 2);
    }
    // Queued, so several reloads in one event cycle draw once.
    chart_->replot(QCustomPlot::rpQueuedReplot);
    // The columns as wide as their texts, the first in sight.
    grid_->resizeColumnsToContents();
    grid_->scrollTo(grid_->model()->index(0, 0));
}

// During a run the units and the exports are disabled; the shear rates stay editable.
void PowerLawPage::setRunInProgress(bool running)
{
    units_->setEnabled(!running);
    tools_->setEnabled(!running);
}

// Every export starts here, so a page showing no run exports nothing.
bool PowerLawPage::canExport()
{
    if (dataId_ > 0)
        return true;
    dialogs_.information(QStringLiteral("No test is shown: there is nothing to export."));
    return false;
}

bool PowerLawPage::xlsraw_btnClick()
{
    if (!canExport())
        return false;
    // The raw export reads only the id, the temperature unit and the connection.
    const ExportArgs a = exportArgs(state_, dataId_, connectionText_(), 0, 0, 0, 0, false);
    return reports_.RawDataToExcel(a.dataId, a.tempUnit, a.connection);
}

bool PowerLawPage::xlspl_btnClick()
{
    if (!canExport())
        return false;
    const ExportArgs a =
        exportArgs(state_, dataId_, connectionText_(), kp_->currentIndex(), visc_->currentIndex(), 0, 0, false);
    return reports_.PLDataToExcel(a.dataId, a.tempUnit, a.connection, a.rates[0], a.rates[1], a.rates[2], a.rates[3],
                                  a.kUnit, a.vUnit);
}

// Axis choices come from the graph panel when there is one. With no panel both are 0 and the
// second axis counts as off, so 10 is sent.
bool PowerLawPage::xlsall_btnClick()
{
    if (!canExport())
        return false;
    const int y1 = graph_ ? graph_->y1List()->currentIndex() : 0;
    const int y2 = graph_ ? graph_->y2List()->currentIndex() : 0;
    const bool on = graph_ && graph_->secondAxis()->isChecked();
    const ExportArgs a =
        exportArgs(state_, dataId_, connectionText_(), kp_->currentIndex(), visc_->currentIndex(), y1, y2, on);
    return reports_.AllDataToExcel(a.dataId, a.tempUnit, a.connection, a.rates[0], a.rates[1], a.rates[2], a.rates[3],
                                   a.kUnit, a.vUnit, a.axisY1, a.axisY2);
}

} // namespace kv
