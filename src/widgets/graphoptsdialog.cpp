/*
 * Builds and runs the modal dialog that edits a GraphOptions copy (o_) and hands it back to the
 * plot. setState copies the graph's state into o_ and fills every control, then selects the first
 * axis and line. Each control's signal writes straight into o_ or into the selected record (axis_,
 * line_), and the edit rules from graphoptions.h decide what is kept. While the code itself sets
 * controls, filling_ is true so their change signals don't write back into o_. ChangeGraphOpts,
 * SaveGraphToINI and ReadGraphFromINI move the state between a DataGraph, this dialog and a
 * graph-options file.
 */
#include "widgets/graphoptsdialog.h"

#include "widgets/layouttaborder.h"

#include "core/numtext.h"
#include "widgets/datagraph.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFontDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>

namespace kv {

namespace {

// Makes a small fixed-size boxed frame that shows one colour. It fills its own background so that
// the Window colour set by paint is drawn.
QFrame *swatch(QWidget *parent, const char *name)
{
    auto *f = new QFrame(parent);
    f->setObjectName(QString::fromLatin1(name));
    f->setFrameShape(QFrame::Box);
    f->setFixedSize(24, 18);
    f->setAutoFillBackground(true);
    return f;
}

// Converts the 0x00BBGGRR value and sets it as the frame's Window role, which autoFillBackground
// then paints.
void paint(QFrame *f, qint32 colour)
{
    QPalette p = f->palette();
    p.setColor(QPalette::Window, fromColorRef(colour));
    f->setPalette(p);
}

// Axis limits are shown with four decimals in the user's locale, so 2.5 reads "2.5000" where "."
// is the decimal point.
QString fourDecimals(double v) { return QLocale().toString(v, 'f', 4); }

// Tries the user's locale first, then parseNumber. Text that neither accepts becomes 0, which the
// axis rules then correct like any other typed value.
double localeNumber(const QString &text)
{
    bool ok = false;
    const double v = QLocale().toDouble(text.trimmed(), &ok);
    if (ok)
        return v;
    // value_or(0) turns a failed parse into 0 instead of leaving the old limit.
    return parseNumber(text).value_or(0);
}

} // namespace

// Only builds the controls and connects their signals; nothing is shown until setState has filled
// o_.
GraphOptsDialog::GraphOptsDialog(Dialogs &dialogs, QWidget *parent) : QDialog(parent), dialogs_(dialogs)
{
    setObjectName(QStringLiteral("Tfrm_GraphOpts"));
    setWindowTitle(QStringLiteral("Graph Options"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, true);

    auto *general = new QGroupBox(QStringLiteral("General"), this);
    {
        auto *g = new QGridLayout(general);
        bgSwatch_ = swatch(general, "BackgroundSwatch");
        auto *bgBtn = new QPushButton(QStringLiteral("Background Color"), general);
        bgBtn->setObjectName(QStringLiteral("BackgroundColorButton"));
        g->addWidget(bgSwatch_, 0, 0);
        g->addWidget(bgBtn, 0, 1, 1, 2);
        g->addWidget(new QLabel(QStringLiteral("Print Orientation :"), general), 1, 0, 1, 3);
        portrait_ = new QRadioButton(QStringLiteral("Portrait"), general);
        landscape_ = new QRadioButton(QStringLiteral("Landscape"), general);
        g->addWidget(portrait_, 2, 1);
        g->addWidget(landscape_, 2, 2);
        gridVis_ = new QCheckBox(QStringLiteral("Gridlines"), general);
        gridSwatch_ = swatch(general, "GridSwatch");
        auto *gridBtn = new QPushButton(QStringLiteral("Color"), general);
        gridBtn->setObjectName(QStringLiteral("GridColorButton"));
        g->addWidget(gridVis_, 3, 0);
        g->addWidget(gridSwatch_, 3, 1);
        g->addWidget(gridBtn, 3, 2);
        // A cancelled colour dialog returns an invalid colour, so nothing changes. A valid one is
        // still checked against the line colours by backgroundChosen.
        connect(bgBtn, &QPushButton::clicked, this, [this] {
            const QColor c = QColorDialog::getColor(fromColorRef(o_.Background), this);
            if (c.isValid())
                backgroundChosen(toColorRef(c));
        });
        // The grid colour has no clash rule: it is stored and the swatches are repainted.
        connect(gridBtn, &QPushButton::clicked, this, [this] {
            const QColor c = QColorDialog::getColor(fromColorRef(o_.Grid_color), this);
            if (c.isValid()) {
                o_.Grid_color = toColorRef(c);
                showSwatches();
            }
        });
        // Only Portrait is connected. The two radio buttons share a parent, so checking Landscape
        // turns Portrait off and this stores 1.
        connect(portrait_, &QRadioButton::toggled, this, [this](bool on) {
            if (!filling_)
                o_.Orientation = on ? 0 : 1;
        });
        connect(gridVis_, &QCheckBox::toggled, this, [this](bool on) {
            if (!filling_)
                o_.Grid_vis = on;
        });
    }

    auto *axesBox = new QGroupBox(QStringLiteral("Axes"), this);
    {
        auto *g = new QGridLayout(axesBox);
        axes_ = new QListWidget(axesBox);
        axes_->setObjectName(QStringLiteral("AxesList"));
        g->addWidget(axes_, 0, 0, 4, 1);
        min_ = new QLineEdit(axesBox);
        min_->setObjectName(QStringLiteral("MinimumEdit"));
        max_ = new QLineEdit(axesBox);
        max_->setObjectName(QStringLiteral("MaximumEdit"));
        g->addWidget(new QLabel(QStringLiteral("Minimum"), axesBox), 0, 1);
        g->addWidget(min_, 0, 2);
        g->addWidget(new QLabel(QStringLiteral("Maximum"), axesBox), 1, 1);
        g->addWidget(max_, 1, 2);
        linear_ = new QRadioButton(QStringLiteral("Linear"), axesBox);
        log10_ = new QRadioButton(QStringLiteral("Log10"), axesBox);
        g->addWidget(linear_, 2, 1);
        g->addWidget(log10_, 2, 2);
        auto *fontBtn = new QPushButton(QStringLiteral("Font"), axesBox);
        fontBtn->setObjectName(QStringLiteral("AxisFontButton"));
        g->addWidget(fontBtn, 3, 1);
        autoscale_ = new QCheckBox(QStringLiteral("Allow Graph Autoscaling"), axesBox);
        g->addWidget(autoscale_, 4, 0, 1, 3);
        // Clearing and refilling the list in setState, and setCurrentRow in selectAxis, also emit
        // this signal; filling_ keeps those from re-entering selectAxis. A row of -1 (an empty
        // list) is ignored.
        connect(axes_, &QListWidget::currentRowChanged, this, [this](int r) {
            if (!filling_ && r >= 0)
                selectAxis(r);
        });
        // Neither edit is guarded by filling_: setText never emits editingFinished, so only the
        // user's editing reaches minimumEdited and maximumEdited.
        connect(min_, &QLineEdit::editingFinished, this, [this] { minimumEdited(min_->text()); });
        connect(max_, &QLineEdit::editingFinished, this, [this] { maximumEdited(max_->text()); });
        // Only Log10 is connected: choosing Linear unchecks Log10, which calls scaleChosen(false).
        connect(log10_, &QRadioButton::toggled, this, [this](bool on) {
            if (!filling_)
                scaleChosen(on);
        });
        connect(fontBtn, &QPushButton::clicked, this, [this] {
            // The bound check covers a graph with no axes, where axis_ was never set to a valid
            // row.
            if (axis_ < o_.Axes.size())
                pickFont(o_.Axes[axis_].Font);
        });
        connect(autoscale_, &QCheckBox::toggled, this, [this](bool on) {
            if (!filling_)
                o_.Auto_scale = on;
        });
    }

    auto *textBox = new QGroupBox(QStringLiteral("Text"), this);
    {
        auto *g = new QGridLayout(textBox);
        titleVis_ = new QCheckBox(QStringLiteral("Title"), textBox);
        subtitleVis_ = new QCheckBox(QStringLiteral("Subtitle"), textBox);
        legendVis_ = new QCheckBox(QStringLiteral("Legend"), textBox);
        labelsVis_ = new QCheckBox(QStringLiteral("Labels"), textBox);
        title_ = new QLineEdit(textBox);
        title_->setObjectName(QStringLiteral("TitleEdit"));
        subtitle_ = new QLineEdit(textBox);
        subtitle_->setObjectName(QStringLiteral("SubtitleEdit"));
        auto fontButton = [&](const char *name) {
            auto *b = new QPushButton(QStringLiteral("Font"), textBox);
            b->setObjectName(QString::fromLatin1(name));
            return b;
        };
        QPushButton *tf = fontButton("TitleFontButton"), *sf = fontButton("SubtitleFontButton"),
                    *lf = fontButton("LegendFontButton");
        labelsFont_ = fontButton("LabelsFontButton");
        g->addWidget(titleVis_, 0, 0);
        g->addWidget(title_, 0, 1);
        g->addWidget(tf, 0, 2);
        g->addWidget(subtitleVis_, 1, 0);
        g->addWidget(subtitle_, 1, 1);
        g->addWidget(sf, 1, 2);
        g->addWidget(legendVis_, 2, 0);
        g->addWidget(lf, 2, 2);
        g->addWidget(labelsVis_, 3, 0);
        g->addWidget(labelsFont_, 3, 2);
        connect(tf, &QPushButton::clicked, this, [this] { pickFont(o_.Title_font); });
        connect(sf, &QPushButton::clicked, this, [this] { pickFont(o_.Subtitle_font); });
        connect(lf, &QPushButton::clicked, this, [this] { pickFont(o_.Legend_font); });
        connect(labelsFont_, &QPushButton::clicked, this, [this] { pickFont(o_.Labels_font); });
        connect(title_, &QLineEdit::editingFinished, this, [this] { o_.Title_text = title_->text(); });
        connect(subtitle_, &QLineEdit::editingFinished, this, [this] { o_.Subtitle_text = subtitle_->text(); });
        // Connects a checkbox to one bool member of GraphOptions through a member pointer, so the
        // four Text flags share one guarded handler.
        auto flag = [this](QCheckBox *c, bool GraphOptions::*field) {
            connect(c, &QCheckBox::toggled, this, [this, field](bool on) {
                if (!filling_)
                    o_.*field = on;
            });
        };
        flag(titleVis_, &GraphOptions::Title_vis);
        flag(subtitleVis_, &GraphOptions::Subtitle_vis);
        flag(legendVis_, &GraphOptions::Legend_vis);
        flag(labelsVis_, &GraphOptions::Labels_vis);
    }

    auto *linesBox = new QGroupBox(QStringLiteral("Data Lines"), this);
    {
        auto *g = new QGridLayout(linesBox);
        lines_ = new QListWidget(linesBox);
        lines_->setObjectName(QStringLiteral("LinesList"));
        g->addWidget(lines_, 0, 0, 6, 1);
        g->addWidget(new QLabel(QStringLiteral("Marker :"), linesBox), 0, 1);
        markerVis_ = new QCheckBox(QStringLiteral("Visible"), linesBox);
        markerVis_->setObjectName(QStringLiteral("MarkerVisible"));
        g->addWidget(markerVis_, 0, 2);
        markerSize_ = new QSpinBox(linesBox);
        markerSize_->setObjectName(QStringLiteral("MarkerSize"));
        // The spin box holds 0..100; showLine shows stored sizes within that range.
        markerSize_->setRange(0, 100);
        g->addWidget(new QLabel(QStringLiteral("Size"), linesBox), 1, 1);
        g->addWidget(markerSize_, 1, 2);
        shape_ = new QComboBox(linesBox);
        shape_->setObjectName(QStringLiteral("MarkerShape"));
        shape_->addItems(markerShapeNames());
        g->addWidget(new QLabel(QStringLiteral("Shape"), linesBox), 2, 1);
        g->addWidget(shape_, 2, 2);
        hollow_ = new QCheckBox(QStringLiteral("Hollow Style"), linesBox);
        g->addWidget(hollow_, 3, 2);
        g->addWidget(new QLabel(QStringLiteral("Line :"), linesBox), 4, 1);
        lineVis_ = new QCheckBox(QStringLiteral("Visible"), linesBox);
        lineVis_->setObjectName(QStringLiteral("LineVisible"));
        g->addWidget(lineVis_, 4, 2);
        lineSwatch_ = swatch(linesBox, "LineSwatch");
        auto *colBtn = new QPushButton(QStringLiteral("Color"), linesBox);
        colBtn->setObjectName(QStringLiteral("LineColorButton"));
        g->addWidget(lineSwatch_, 5, 1);
        g->addWidget(colBtn, 5, 2);
        lineWidth_ = new QSpinBox(linesBox);
        lineWidth_->setObjectName(QStringLiteral("LineWidth"));
        // The box takes any int, and the handler below limits what is stored.
        lineWidth_->setRange(INT_MIN, INT_MAX);
        g->addWidget(new QLabel(QStringLiteral("Width"), linesBox), 6, 1);
        g->addWidget(lineWidth_, 6, 2);
        connect(lines_, &QListWidget::currentRowChanged, this, [this](int r) {
            if (!filling_ && r >= 0)
                selectLine(r);
        });
        // clicked, not toggled, fires only for the user's own clicks. The setChecked calls in
        // showLine therefore never reach these handlers, and they need no filling_ check.
        connect(markerVis_, &QCheckBox::clicked, this, &GraphOptsDialog::markerVisibleClicked);
        connect(lineVis_, &QCheckBox::clicked, this, &GraphOptsDialog::lineVisibleClicked);
        connect(markerSize_, &QSpinBox::valueChanged, this, [this](int v) {
            if (!filling_ && line_ < o_.DataLines.size())
                o_.DataLines[line_].Marker_size = v;
        });
        // The stored width is limited to 0..255: a typed 300 is kept as 255 and -4 as 0.
        connect(lineWidth_, &QSpinBox::valueChanged, this, [this](int v) {
            if (!filling_ && line_ < o_.DataLines.size())
                o_.DataLines[line_].Line_size = qBound(0, v, 255);
        });
        // A combo with no current item reports -1, which is not stored.
        connect(shape_, &QComboBox::currentIndexChanged, this, [this](int v) {
            if (!filling_ && line_ < o_.DataLines.size() && v >= 0)
                o_.DataLines[line_].Marker_shape = v;
        });
        connect(hollow_, &QCheckBox::toggled, this, [this](bool on) {
            if (!filling_ && line_ < o_.DataLines.size())
                o_.DataLines[line_].Marker_hollow = on;
        });
        // The colour dialog opens on the line's present colour. Whether the pick is kept is up to
        // lineColourChosen.
        connect(colBtn, &QPushButton::clicked, this, [this] {
            if (line_ >= o_.DataLines.size())
                return;
            const QColor c = QColorDialog::getColor(fromColorRef(o_.DataLines[line_].LineColor), this);
            if (c.isValid())
                lineColourChosen(toColorRef(c));
        });
    }

    auto *buttons = new QDialogButtonBox(this);
    QPushButton *acceptBtn = buttons->addButton(QStringLiteral("Accept"), QDialogButtonBox::AcceptRole);
    acceptBtn->setObjectName(QStringLiteral("AcceptButton"));
    QPushButton *cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("CancelButton"));
    // Accept is routed through this lambda rather than straight to QDialog::accept so the text
    // boxes are read first.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        // Edits still being typed count as left.
        o_.Title_text = title_->text();
        o_.Subtitle_text = subtitle_->text();
        QDialog::accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *grid = new QGridLayout(this);
    grid->addWidget(general, 0, 0);
    grid->addWidget(axesBox, 0, 1);
    grid->addWidget(textBox, 1, 0);
    grid->addWidget(linesBox, 1, 1);
    grid->addWidget(buttons, 2, 0, 1, 2);
    // Each box's controls were made a kind at a time: Tab goes through them row by row as shown.
    setTabOrderFromLayout(this);
}

// Everything is set under filling_ so that no control's signal writes a half-filled state back
// into o_.
void GraphOptsDialog::setState(const GraphOptions &o)
{
    o_ = o;
    filling_ = true;
    showSwatches();
    portrait_->setChecked(o_.Orientation == 0);
    landscape_->setChecked(o_.Orientation != 0);
    gridVis_->setChecked(o_.Grid_vis);
    titleVis_->setChecked(o_.Title_vis);
    subtitleVis_->setChecked(o_.Subtitle_vis);
    legendVis_->setChecked(o_.Legend_vis);
    labelsVis_->setChecked(o_.Labels_vis);
    // Both the Labels checkbox and its font button are off when the plot has no third label; the
    // stored flag and font are still kept.
    labelsVis_->setEnabled(o_.labelsAvailable);
    labelsFont_->setEnabled(o_.labelsAvailable);
    title_->setText(o_.Title_text);
    // The title shows whole (up to a width a dialog can take); the subtitle box matches it.
    const int wanted = title_->fontMetrics().horizontalAdvance(o_.Title_text) + 2 * title_->fontMetrics().averageCharWidth() + 12;
    title_->setMinimumWidth(std::clamp(wanted, 160, 420));
    subtitle_->setMinimumWidth(title_->minimumWidth());
    subtitle_->setText(o_.Subtitle_text);
    // The start of a long title in sight, not its end.
    title_->setCursorPosition(0);
    subtitle_->setCursorPosition(0);
    autoscale_->setChecked(o_.Auto_scale);
    // Refilling the lists emits row changes, which filling_ still suppresses here.
    axes_->clear();
    for (const AxisRec &a : o_.Axes)
        axes_->addItem(a.AxisName);
    lines_->clear();
    for (const LineRec &l : o_.DataLines)
        lines_->addItem(l.DataName);
    // Reset before the select calls, which set and clear filling_ themselves. With no axes or
    // lines, the select calls return at once and those panels keep their old contents.
    filling_ = false;
    selectAxis(0);
    selectLine(0);
}

void GraphOptsDialog::showSwatches()
{
    paint(bgSwatch_, o_.Background);
    paint(gridSwatch_, o_.Grid_color);
    // The line swatch is painted only when line_ names an existing line.
    if (line_ < o_.DataLines.size())
        paint(lineSwatch_, o_.DataLines[line_].LineColor);
}

// Ignores rows outside the list, so setState's selectAxis(0) does nothing for a graph with no
// axes.
void GraphOptsDialog::selectAxis(int i)
{
    if (i < 0 || i >= o_.Axes.size())
        return;
    axis_ = i;
    filling_ = true;
    // Under filling_ so that the row change doesn't call selectAxis again.
    axes_->setCurrentRow(i);
    filling_ = false;
    showAxis();
}

// Needs axis_ to name an existing axis; callers check this before calling. Any Scale other than 1
// is shown as Linear.
void GraphOptsDialog::showAxis()
{
    const AxisRec &a = o_.Axes[axis_];
    filling_ = true;
    min_->setText(fourDecimals(a.Minimum));
    max_->setText(fourDecimals(a.Maximum));
    linear_->setChecked(a.Scale != 1);
    log10_->setChecked(a.Scale == 1);
    filling_ = false;
}

// Stores the rule's result and then re-shows the axis, so the edit shows the accepted value rather
// than what was typed.
void GraphOptsDialog::minimumEdited(const QString &text)
{
    if (axis_ >= o_.Axes.size())
        return;
    AxisRec &a = o_.Axes[axis_];
    // The rule compares against the current maximum, so the order in which the two limits are
    // edited matters.
    a.Minimum = acceptAxisMinimum(localeNumber(text), a);
    showAxis();
}

void GraphOptsDialog::maximumEdited(const QString &text)
{
    if (axis_ >= o_.Axes.size())
        return;
    AxisRec &a = o_.Axes[axis_];
    a.Maximum = acceptAxisMaximum(localeNumber(text), a);
    showAxis();
}

// The limits may change when the scale changes, so both edits are shown again afterwards.
void GraphOptsDialog::scaleChosen(bool log)
{
    if (axis_ >= o_.Axes.size())
        return;
    setAxisLog(o_.Axes[axis_], log);
    showAxis();
}

// Unlike selectAxis, the list row is set inside showLine, under its filling_ guard.
void GraphOptsDialog::selectLine(int i)
{
    if (i < 0 || i >= o_.DataLines.size())
        return;
    line_ = i;
    showLine();
}

// Needs line_ to name an existing line. The displayed size and shape are limited to what the
// controls hold (shape 10 is msHorizontalLine, the last MarkerShape). Because filling_ suppresses
// the handlers, a stored size of 150 shows as 100 but stays 150 until the user changes it.
void GraphOptsDialog::showLine()
{
    const LineRec &l = o_.DataLines[line_];
    filling_ = true;
    lines_->setCurrentRow(line_);
    markerVis_->setChecked(l.Marker_vis);
    markerSize_->setValue(qBound(0, l.Marker_size, 100));
    shape_->setCurrentIndex(qBound(0, l.Marker_shape, 10));
    hollow_->setChecked(l.Marker_hollow);
    lineVis_->setChecked(l.Line_vis);
    lineWidth_->setValue(l.Line_size);
    paint(lineSwatch_, l.LineColor);
    filling_ = false;
}

// After storing the click, keepLineVisible may turn the line back on. showLine then re-shows both
// checkboxes, so the dialog never shows both unticked.
void GraphOptsDialog::markerVisibleClicked(bool on)
{
    if (line_ >= o_.DataLines.size())
        return;
    o_.DataLines[line_].Marker_vis = on;
    keepLineVisible(o_.DataLines[line_]);
    showLine();
}

void GraphOptsDialog::lineVisibleClicked(bool on)
{
    if (line_ >= o_.DataLines.size())
        return;
    o_.DataLines[line_].Line_vis = on;
    keepLineVisible(o_.DataLines[line_]);
    showLine();
}

// A refused colour shows an error and keeps the old background. The bool return lets callers tell
// a refused colour from a stored one.
bool GraphOptsDialog::backgroundChosen(qint32 colour)
{
    if (!backgroundAllowed(colour, o_)) {
        dialogs_.error(QStringLiteral("The background cannot be the same \ncolor as any of the data lines."));
        return false;
    }
    o_.Background = colour;
    showSwatches();
    return true;
}

// Checks the colour against the background and the other lines. The colour is stored only if
// allowed, and showLine then repaints the line swatch.
bool GraphOptsDialog::lineColourChosen(qint32 colour)
{
    if (line_ >= o_.DataLines.size())
        return false;
    if (!lineColourAllowed(colour, line_, o_)) {
        dialogs_.error(
            QStringLiteral("This data line cannot be the same color as \nthe background or any other data line."));
        return false;
    }
    o_.DataLines[line_].LineColor = colour;
    showLine();
    return true;
}

// Edits the record passed in, which is a member of o_. A cancelled font dialog leaves it as it
// was. fromQFont also receives the old record along with the chosen QFont.
void GraphOptsDialog::pickFont(OptFont &f)
{
    bool ok = false;
    const QFont q = QFontDialog::getFont(&ok, toQFont(f), this);
    if (ok)
        f = fromQFont(q, f);
}

// Returns true only when the user accepts. The graph is then rewritten from the dialog's state and
// Autoscale takes the dialog's choice. On Cancel the graph and Autoscale are left untouched.
bool ChangeGraphOpts(DataGraph *inGraph, const QList<int> &KeyLines, bool &Autoscale, Dialogs &dialogs, QWidget *parent)
{
    // Without a given parent the dialog is centred on the graph's own window.
    GraphOptsDialog dlg(dialogs, parent ? parent : inGraph->window());
    dlg.setWindowTitle(QStringLiteral("%1 Options").arg(inGraph->printDocumentName()));
    dlg.setState(inGraph->ReadGraph(Autoscale, KeyLines));
    if (dlg.exec() != QDialog::Accepted)
        return false;
    inGraph->WriteGraph(dlg.state(), KeyLines);
    Autoscale = dlg.state().Auto_scale;
    return true;
}

bool SaveGraphToINI(DataGraph *inGraph, const QList<int> &KeyLines, bool Autoscale, const QString &INIFileName,
                    Dialogs &dialogs)
{
    QString why;
    // Saves what the graph shows now, not a dialog state. The reason from writeGraphOptionsFile is
    // passed on in the error message.
    if (!writeGraphOptionsFile(INIFileName, inGraph->ReadGraph(Autoscale, KeyLines), &why)) {
        dialogs.error(QStringLiteral("The graph options could not be saved to %1: %2").arg(INIFileName, why));
        return false;
    }
    return true;
}

bool ReadGraphFromINI(DataGraph *inGraph, const QList<int> &KeyLines, const QString &INIFileName, bool &Autoscale,
                      Dialogs &dialogs)
{
    // The file is read over the graph's current state, so the axes and lines, with their names and
    // counts, come from the graph. Values the file lacks are handled by readGraphOptionsFile.
    GraphOptions o = inGraph->ReadGraph(Autoscale, KeyLines);
    QString why;
    // A file that fails to read leaves o unused, so the graph and Autoscale stay as they were.
    if (!readGraphOptionsFile(INIFileName, o, inGraph->palette(), &why)) {
        dialogs.error(QStringLiteral("The graph options file %1 cannot be used (%2). The graph keeps its look.")
                          .arg(INIFileName, why));
        return false;
    }
    inGraph->WriteGraph(o, KeyLines);
    Autoscale = o.Auto_scale;
    return true;
}

} // namespace kv
