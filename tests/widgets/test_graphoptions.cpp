// Graph-options files written and read back, older files with their quirks, damaged files, the dialog's
// editing rules and the three operations on a real plot.
#include "widgets/datagraph.h"
#include "widgets/graphoptions.h"
#include "widgets/graphoptsdialog.h"

#include "recordingdialogs.h"
#include "testenv.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QPalette>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTimer>

#include <qcustomplot.h>

#include <gtest/gtest.h>

using namespace kv;

namespace {

// The plot's shape: three axes, two lines.
GraphOptions plotShape()
{
    // Readers fill only the axes and lines already present, so every read in this file starts from
    // this shape.
    GraphOptions o;
    for (const char *name : {"X Axis", "Y Axis 1", "Y Axis 2"}) {
        AxisRec a;
        a.AxisName = QString::fromLatin1(name);
        o.Axes.append(a);
    }
    LineRec a, b;
    a.DataName = QStringLiteral("Speed");
    b.DataName = QStringLiteral("Temperature");
    o.DataLines = {a, b};
    return o;
}

// Three distinct colours let the system-colour case show which role each stored value maps to.
// Button 0x11, 0x22, 0x33 reads back as 0x332211, with red in the low byte.
QPalette testPalette()
{
    QPalette p;
    p.setColor(QPalette::Active, QPalette::Button, QColor(0x11, 0x22, 0x33));
    p.setColor(QPalette::Active, QPalette::Base, QColor(0x44, 0x55, 0x66));
    p.setColor(QPalette::Active, QPalette::Text, QColor(0x77, 0x88, 0x99));
    return p;
}

class GraphFiles : public ::testing::Test {
protected:
    QString path(const char *name) const { return dir.filePath(QString::fromLatin1(name)); }
    void writeBytes(const QString &file, const QByteArray &bytes)
    {
        QFile f(file);
        // A failed ASSERT here returns only from this helper; the calling test carries on.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QTemporaryDir dir;
};

TEST_F(GraphFiles, WrittenThenReadBackEqual)
{
    GraphOptions o = plotShape();
    o.Title_text = QStringLiteral("Viskosität 25 °C");
    o.Subtitle_text = QStringLiteral("Lot = 7; \"A\"");
    o.Title_vis = false;
    o.Legend_vis = false;
    o.Labels_vis = false;
    o.Title_font = OptFont{0, 0x0000FF, QStringLiteral("DejaVu Serif"), 2, 14, 1 | 4};
    o.Legend_font.style = 2 | 8;
    o.Labels_font.size = 7;
    o.Background = 0x00FFEEDD;
    o.Grid_color = 0x123456;
    o.Orientation = 0;
    o.Grid_vis = false;
    o.Auto_scale = false;
    o.Axes[0].Minimum = -0.1;
    o.Axes[0].Maximum = 123456.789;
    o.Axes[1].Scale = 1;
    o.Axes[1].Minimum = 1e-5;
    o.Axes[1].Maximum = 1e7;
    o.Axes[2].Font.color = 0x00FF00;
    o.DataLines[0] = LineRec{QStringLiteral("Speed"), 0x0000C0, false, true, true, 5, 9, msTriangleLeft};
    o.DataLines[1].Marker_shape = msHorizontalLine;

    // Settings files use the C locale whatever the user's is.
    kvtest::LocaleGuard german(QStringLiteral("de_DE"));
    QString why;
    // The German locale would write decimal commas; the check below shows a point is written
    // instead.
    ASSERT_TRUE(writeGraphOptionsFile(path("user~plt.cfg"), o, &why)) << why.toStdString();
    QFile f(path("user~plt.cfg"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    // The section header, Minimum and Maximum must sit on consecutive lines in this order.
    EXPECT_TRUE(text.contains(QStringLiteral("[AXIS_0]\nMinimum=-0.1\nMaximum=123456.789")));
    EXPECT_TRUE(text.contains(QStringLiteral("Labels_font_Size=7")));

    GraphOptions back = plotShape();
    // The read result starts from plotShape() so it has the same axes and lines to fill.
    ASSERT_TRUE(readGraphOptionsFile(path("user~plt.cfg"), back, testPalette(), &why)) << why.toStdString();
    // The comparison covers the whole struct, so any field lost in the round trip fails here.
    EXPECT_EQ(back, o);
}

TEST_F(GraphFiles, TextsComeBackUnchanged)
{
    // Readers trim values and drop enclosing quotes; what the file stores must still read back as it was.
    const QString texts[] = {
        QStringLiteral("  Lab 3  "), QStringLiteral("\"Batch 7\""), QStringLiteral("'single'"),
        QStringLiteral("\""),       QStringLiteral(" "),             QStringLiteral("a\"b\""),
        QStringLiteral("\tTab"),    QStringLiteral("Lab 3"),         QStringLiteral("\"\""),
        QStringLiteral("\"  x  \""), QStringLiteral("end\u00A0"),  QString(),
    };
    // Each text goes through its own write and read. The subtitle gets a prefix so that leading
    // blanks and quotes sit inside the value.
    for (const QString &t : texts) {
        GraphOptions o = plotShape();
        o.Title_text = t;
        o.Subtitle_text = QStringLiteral("sub ") + t;
        // A blank font name is replaced with Arial, so only non-blank names test font round trips.
        o.Title_font.name = t.trimmed().isEmpty() ? QStringLiteral("Arial") : t;
        QString why;
        ASSERT_TRUE(writeGraphOptionsFile(path("t.cfg"), o, &why)) << why.toStdString();
        GraphOptions back = plotShape();
        ASSERT_TRUE(readGraphOptionsFile(path("t.cfg"), back, testPalette(), &why)) << why.toStdString();
        EXPECT_EQ(back.Title_text, o.Title_text);
        EXPECT_EQ(back.Subtitle_text, o.Subtitle_text);
        EXPECT_EQ(back.Title_font.name, o.Title_font.name);
    }
    // A plain title is written as it is, as older files have it.
    GraphOptions o = plotShape();
    o.Title_text = QStringLiteral("Lab 3");
    ASSERT_TRUE(writeGraphOptionsFile(path("plain.cfg"), o));
    QFile f(path("plain.cfg"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(f.readAll()).contains(QStringLiteral("\nTitle_Text=Lab 3\n")));
    // A line break cannot be stored in an entry: it becomes a blank and the file stays readable.
    o.Title_text = QStringLiteral("two\nlines\r[GENERAL]");
    ASSERT_TRUE(writeGraphOptionsFile(path("breaks.cfg"), o));
    GraphOptions back = plotShape();
    QString why;
    ASSERT_TRUE(readGraphOptionsFile(path("breaks.cfg"), back, testPalette(), &why)) << why.toStdString();
    EXPECT_EQ(back.Title_text, QStringLiteral("two lines [GENERAL]"));
}

TEST_F(GraphFiles, SectionsInTheWrittenOrder)
{
    ASSERT_TRUE(writeGraphOptionsFile(path("a.cfg"), plotShape()));
    QFile f(path("a.cfg"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QStringList sections;
    QByteArray bytes = f.readAll();
    // The file starts with a UTF-8 byte order mark, which is skipped before the lines are split.
    ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    for (const QByteArray &line : bytes.mid(3).split('\n'))
        if (line.startsWith('['))
            sections << QString::fromLatin1(line);
    EXPECT_EQ(sections, (QStringList{"[TEXT]", "[GENERAL]", "[AXIS_0]", "[AXIS_1]", "[AXIS_2]", "[LINE_0]", "[LINE_1]"}));
}

struct OldFileCase {
    const char *name;
    QByteArray bytes;
    // Applied to plotShape() defaults to build the state a read should give.
    std::function<void(GraphOptions &)> expect; // changes from a file-less plot's defaults
};
// Lets gtest print the case name instead of the raw bytes.
void PrintTo(const OldFileCase &c, std::ostream *os) { *os << c.name; }

QByteArray utf16le(const QString &s)
{
    QStringEncoder enc(QStringEncoder::Utf16LE);
    // Prefixes FF FE, the little-endian byte order mark.
    return QByteArray("\xFF\xFE") + QByteArray(enc.encode(s));
}

class OldFiles : public ::testing::TestWithParam<OldFileCase> {};

TEST_P(OldFiles, ReadIntoTheExpectedSettings)
{
    const OldFileCase &c = GetParam();
    // Missing keys take the defaults, so the expected state starts from them.
    GraphOptions expected = plotShape();
    c.expect(expected);
    GraphOptions got = plotShape();
    // These non-default values are set before parsing, so the comparison proves that keys absent
    // from the file reset to the defaults rather than keeping the plot's values.
    got.Title_text = QStringLiteral("as on the plot before");
    got.Axes[1].Maximum = 99;
    got.Axes[1].Scale = 1;
    QString why;
    ASSERT_TRUE(parseGraphOptions(c.bytes, got, testPalette(), &why)) << why.toStdString();
    // The title is compared on its own first, so a mismatch prints readable text.
    EXPECT_EQ(got.Title_text, expected.Title_text);
    EXPECT_EQ(got, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Quirks, OldFiles,
    ::testing::Values(
        OldFileCase{"namesInAnyCase", "[text]\r\ntitle_TEXT=Mixed\r\n[General]\r\nAUTO_SCALE=0\r\n[axis_1]\r\nminimum=2\r\n",
                    [](GraphOptions &o) {
                        o.Title_text = QStringLiteral("Mixed");
                        o.Auto_scale = false;
                        o.Axes[1].Minimum = 2;
                    }},
        OldFileCase{"firstOfTwoEqualKeysWins", "[TEXT]\nTitle_Text=First\ntitle_text=Second\n[LINE_0]\nLine_size=4\nLINE_SIZE=9\n",
                    [](GraphOptions &o) {
                        o.Title_text = QStringLiteral("First");
                        o.DataLines[0].Line_size = 4;
                    }},
        OldFileCase{"quotesDropped", "[TEXT]\nTitle_Text=\"Quoted Title\"\nSubtitle_text='single'\nTitle_font_Name=\"Courier New\"\n",
                    [](GraphOptions &o) {
                        o.Title_text = QStringLiteral("Quoted Title");
                        o.Subtitle_text = QStringLiteral("single");
                        o.Title_font.name = QStringLiteral("Courier New");
                    }},
        OldFileCase{"decimalComma", "[AXIS_0]\nMinimum=-1,25\nMaximum=1.5E3\n[AXIS_2]\nMaximum=12,5\n",
                    [](GraphOptions &o) {
                        o.Axes[0].Minimum = -1.25;
                        o.Axes[0].Maximum = 1500;
                        o.Axes[2].Maximum = 12.5;
                    }},
        OldFileCase{"windows1252", QByteArray("[TEXT]\nTitle_Text=Temp\xE9rature 25\xB0 \x80 \x96 x\n"),
                    [](GraphOptions &o) { o.Title_text = QStringLiteral("Température 25° € – x"); }},
        OldFileCase{"utf16WithByteOrderMark",
                    utf16le(QStringLiteral("[TEXT]\r\nTitle_Text=Ω Labor\r\n[GENERAL]\r\nGrid_vis=0\r\n")),
                    [](GraphOptions &o) {
                        o.Title_text = QStringLiteral("Ω Labor");
                        o.Grid_vis = false;
                    }},
        OldFileCase{"systemColoursFromThePalette",
                    "[GENERAL]\nBackground=-16777201\nGrid_color=-2147483643\n[LINE_1]\nLineColor=-16777208\n",
                    [](GraphOptions &o) {
                        o.Background = 0x332211;  // button face
                        o.Grid_color = 0x665544;  // window
                        o.DataLines[1].LineColor = 0x998877; // window text
                    }},
        OldFileCase{"missingAxisSectionGivesZeroAndLinear", "[AXIS_0]\nMaximum=10\n",
                    [](GraphOptions &o) { o.Axes[0].Maximum = 10; }},
        OldFileCase{"labelsFontUnderEitherCase", "[TEXT]\nLabels_font_Size=14\nLabels_Font_Style=31\nLabels_vis=0\n",
                    [](GraphOptions &o) {
                        o.Labels_font.size = 14;
                        o.Labels_font.style = 15; // only the four style bits
                        o.Labels_vis = false;
                    }},
        OldFileCase{"commentsBlanksAndTrueFalse", "; saved by hand\n\n[GENERAL]\n  Orientation = 0  \nGrid_vis=False\n",
                    [](GraphOptions &o) {
                        o.Orientation = 0;
                        o.Grid_vis = false;
                    }},
        OldFileCase{"extraSectionsForAxesThePlotLacks", "[AXIS_7]\nMinimum=5\n[LINE_9]\nLine_size=3\n[TEXT]\n",
                    [](GraphOptions &) {}}),
    [](const auto &info) { return std::string(info.param.name); });

struct DamagedCase {
    const char *name;
    QByteArray bytes;
};
void PrintTo(const DamagedCase &c, std::ostream *os) { *os << c.name; }
class DamagedFiles : public ::testing::TestWithParam<DamagedCase> {};

TEST_P(DamagedFiles, LeaveTheStateAsItWasAndSayWhy)
{
    // A failed parse must change nothing at all; a half-applied file would fail the EXPECT_EQ with
    // before.
    GraphOptions before = plotShape();
    before.Title_text = QStringLiteral("kept");
    GraphOptions o = before;
    QString why;
    EXPECT_FALSE(parseGraphOptions(GetParam().bytes, o, testPalette(), &why));
    EXPECT_EQ(o, before);
    EXPECT_FALSE(why.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedFiles,
    ::testing::Values(DamagedCase{"binary", QByteArray("PK\x03\x04\0\0\x14\0garbage", 16)},
                      DamagedCase{"empty", QByteArray()},
                      DamagedCase{"truncatedSection", "[TEXT]\nTitle_Text=x\n[GENER"},
                      DamagedCase{"lineWithoutKey", "[TEXT]\nTitle_Text=x\nthis is not a key\n"},
                      DamagedCase{"numberThatIsNot", "[AXIS_0]\nMinimum=abc\n"},
                      DamagedCase{"integerThatIsNot", "[LINE_0]\nLine_size=2.5.1\n"},
                      DamagedCase{"shapeOutOfRange", "[LINE_0]\nMarker_shape=42\n"},
                      DamagedCase{"oddUtf16", QByteArray("\xFF\xFE[\0T\0", 7)},
                      // Read, the NUL would be written into a file that cannot be read back.
                      DamagedCase{"utf16WithNul", QByteArray("\xFF\xFE[\0T\0]\0\n\0x\0=\0a\0\0\0", 18)},
                      // A lone half of a surrogate pair would be written as a "?" that reads back otherwise.
                      DamagedCase{"utf16LoneSurrogate",
                                  QByteArray("\xFF\xFE[\0T\0E\0X\0T\0]\0\n\0x\0=\0\x9B\xDE", 24)}),
    [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- on the plot

class PlotOptions : public ::testing::Test {
protected:
    QString path(const char *name) const { return dir.filePath(QString::fromLatin1(name)); }
    QTemporaryDir dir;
    kvtest::RecordingDialogs dialogs;
    DataGraph graph;
};

TEST_F(PlotOptions, SavedLookComesBackAfterChanges)
{
    // The look is changed and applied to the plot, then saved from the plot itself.
    GraphOptions look = graph.ReadGraph(false);
    look.Title_text = QStringLiteral("Batch 42");
    look.DataLines[1].LineColor = 0x00FF00;
    look.DataLines[1].Marker_shape = msDiamond;
    look.Axes[1].Scale = 1;
    look.Axes[1].Minimum = 1;
    look.Axes[1].Maximum = 1000;
    graph.WriteGraph(look);
    ASSERT_TRUE(SaveGraphToINI(&graph, {}, false, path("user~plt.cfg"), dialogs));

    // Resetting to the designed look first means the values checked below can only have come from
    // the file.
    graph.WriteGraph(graph.designedLook());
    bool autoscale = true;
    ASSERT_TRUE(ReadGraphFromINI(&graph, {}, path("user~plt.cfg"), autoscale, dialogs));
    // The saved look had autoscale off, and the read passes that back through autoscale.
    EXPECT_FALSE(autoscale);
    const GraphOptions back = graph.ReadGraph(autoscale);
    EXPECT_EQ(back.Title_text, QStringLiteral("Batch 42"));
    EXPECT_EQ(back.DataLines[1].LineColor, 0x00FF00);
    EXPECT_EQ(back.Axes[1].Scale, 1);
    // Scale 1 gives a logarithmic axis on the plot.
    EXPECT_EQ(graph.plot()->yAxis->scaleType(), QCPAxis::stLogarithmic);
    EXPECT_DOUBLE_EQ(graph.plot()->yAxis->range().upper, 1000);
    EXPECT_TRUE(dialogs.shown.isEmpty());
}

TEST_F(PlotOptions, DamagedOrMissingFileLeavesThePlotAndSaysSo)
{
    GraphOptions look = graph.ReadGraph(true);
    look.Title_text = QStringLiteral("Current look");
    graph.WriteGraph(look);
    const GraphOptions before = graph.ReadGraph(true);
    {
        QFile f(path("def~plt.cfg"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[TEXT]\nTitle_Text=half\n[AXIS_0]\nMinimum=\x01\x02\n");
    }
    // A file with bad bytes in a number, a missing file and a folder each fail the same way: the
    // plot and autoscale stay as they were, and exactly one message names the path.
    for (const QString &file : {path("def~plt.cfg"), path("nothing-here.cfg"), dir.path()}) {
        bool autoscale = true;
        dialogs.shown.clear();
        EXPECT_FALSE(ReadGraphFromINI(&graph, {}, file, autoscale, dialogs));
        EXPECT_TRUE(autoscale);
        EXPECT_EQ(graph.ReadGraph(true), before);
        ASSERT_EQ(dialogs.shown.size(), 1);
        EXPECT_TRUE(dialogs.shown[0].text.contains(file)) << dialogs.shown[0].text.toStdString();
        EXPECT_TRUE(dialogs.shown[0].text.contains(QStringLiteral("The graph keeps its look.")));
    }
}

TEST_F(PlotOptions, UnwritableFileIsReportedAndNeverEndsTheProgram)
{
    ASSERT_TRUE(SaveGraphToINI(&graph, {}, true, path("user~plt.cfg"), dialogs));
    // A folder that is a file cannot hold the options file, whoever runs the program.
    const QString blocked = path("user~plt.cfg") + QStringLiteral("/user~plt.cfg");
    EXPECT_FALSE(SaveGraphToINI(&graph, {}, false, blocked, dialogs));
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_TRUE(dialogs.shown[0].text.startsWith(QStringLiteral("The graph options could not be saved to ") + blocked));
    bool autoscale = false;
    // The first save stored autoscale as true, and reading it back sets the flag.
    ASSERT_TRUE(ReadGraphFromINI(&graph, {}, path("user~plt.cfg"), autoscale, dialogs));
    EXPECT_TRUE(autoscale);
}

TEST_F(PlotOptions, FileOfThreeLinesRestoresEachLineByPosition)
{
    GraphOptions look = graph.ReadGraph(true);
    look.DataLines[0].LineColor = 0x0000FF;
    look.DataLines[1].LineColor = 0x00FF00;
    ASSERT_TRUE(writeGraphOptionsFile(path("p.cfg"), look));
    // The data name comes from setTitles, not from the file; the colours are restored by line
    // position.
    graph.setTitles(QString(), QString(), QString(), QStringLiteral("Torque"), QStringLiteral("Viscosity"));
    bool autoscale = false;
    ASSERT_TRUE(ReadGraphFromINI(&graph, {}, path("p.cfg"), autoscale, dialogs));
    const GraphOptions back = graph.ReadGraph(true);
    EXPECT_EQ(back.DataLines[0].DataName, QStringLiteral("Torque"));
    EXPECT_EQ(back.DataLines[0].LineColor, 0x0000FF);
    EXPECT_EQ(back.DataLines[1].LineColor, 0x00FF00);
}

TEST_F(PlotOptions, CancelChangesNothingAcceptApplies)
{
    const GraphOptions before = graph.ReadGraph(true);
    bool autoscale = true;
    // The timer fires inside the modal loop that ChangeGraphOpts starts, so the dialog is already
    // the active modal widget. ASSERT_NE here returns only from the lambda.
    QTimer::singleShot(0, [] {
        auto *d = qobject_cast<GraphOptsDialog *>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Kelvora 2012 Graph Options"));
        d->backgroundChosen(0x00ABCDEF);
        // Rejecting discards the background change; ChangeGraphOpts returns false and leaves
        // autoscale alone.
        d->reject();
    });
    EXPECT_FALSE(ChangeGraphOpts(&graph, {}, autoscale, dialogs));
    EXPECT_TRUE(autoscale);
    EXPECT_EQ(graph.ReadGraph(true), before);

    QTimer::singleShot(0, [] {
        auto *d = qobject_cast<GraphOptsDialog *>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        d->backgroundChosen(0x00ABCDEF);
        d->findChild<QCheckBox *>()->setChecked(true); // touch a control: nothing else changes
        GraphOptions o = d->state();
        // Auto_scale is turned off through setState, which is why autoscale reads false after
        // accept.
        d->setState([&] { o.Auto_scale = false; return o; }());
        d->accept();
    });
    EXPECT_TRUE(ChangeGraphOpts(&graph, {}, autoscale, dialogs));
    EXPECT_FALSE(autoscale);
    EXPECT_EQ(graph.ReadGraph(false).Background, 0x00ABCDEF);
    const QImage shot = graph.plot()->toPixmap(50, 50).toImage();
    // The background 0x00ABCDEF is drawn as red 0xEF, green 0xCD, blue 0xAB, so the low byte holds
    // red.
    EXPECT_EQ(shot.pixelColor(2, 2), QColor(0xEF, 0xCD, 0xAB));
}

TEST_F(PlotOptions, DialogRulesForLimitsColoursAndVisibility)
{
    GraphOptsDialog d(dialogs);
    GraphOptions o = graph.ReadGraph(true);
    o.Axes[1].Minimum = 10;
    o.Axes[1].Maximum = 100;
    o.DataLines[0].LineColor = 0x0000FF;
    o.DataLines[1].LineColor = 0x00FF00;
    o.Background = 0xFFFFFF;
    d.setState(o);

    d.selectAxis(1);
    // On a log scale a minimum of -5 becomes 1. A maximum of 1 becomes 2, above the minimum. A
    // minimum of 5, not below a maximum of 2, becomes 2 - 1 = 1.
    d.scaleChosen(true);
    d.minimumEdited(QStringLiteral("-5"));
    EXPECT_DOUBLE_EQ(d.state().Axes[1].Minimum, 1);
    d.maximumEdited(QStringLiteral("1"));
    EXPECT_DOUBLE_EQ(d.state().Axes[1].Maximum, 2);
    d.minimumEdited(QStringLiteral("5"));
    EXPECT_DOUBLE_EQ(d.state().Axes[1].Minimum, 1); // not below the maximum: maximum - 1
    d.scaleChosen(false);
    // On a linear scale unreadable text gives 0, shown in the current locale with four decimals.
    d.minimumEdited(QStringLiteral("rubbish"));
    EXPECT_DOUBLE_EQ(d.state().Axes[1].Minimum, 0);
    EXPECT_EQ(d.findChild<QLineEdit *>(QStringLiteral("MinimumEdit"))->text(), QLocale().toString(0.0, 'f', 4));

    EXPECT_FALSE(d.backgroundChosen(0x00FF00));
    EXPECT_EQ(dialogs.texts().value(0), QStringLiteral("The background cannot be the same \ncolor as any of the data lines."));
    EXPECT_EQ(d.state().Background, 0xFFFFFF);
    d.selectLine(1);
    EXPECT_FALSE(d.lineColourChosen(0x0000FF));
    EXPECT_FALSE(d.lineColourChosen(0xFFFFFF));
    EXPECT_EQ(dialogs.texts().value(2),
              QStringLiteral("This data line cannot be the same color as \nthe background or any other data line."));
    EXPECT_TRUE(d.lineColourChosen(0x123456));
    EXPECT_EQ(d.state().DataLines[1].LineColor, 0x123456);

    d.lineVisibleClicked(false);
    EXPECT_FALSE(d.state().DataLines[1].Line_vis);
    // Hiding the marker while the line is already hidden turns the line back on, so the line's
    // checkbox shows checked again.
    d.markerVisibleClicked(false);
    EXPECT_TRUE(d.state().DataLines[1].Line_vis);
    EXPECT_FALSE(d.state().DataLines[1].Marker_vis);
    EXPECT_TRUE(d.findChild<QCheckBox *>(QStringLiteral("LineVisible"))->isChecked());
}

} // namespace
