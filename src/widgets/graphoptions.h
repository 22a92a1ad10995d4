#pragma once
// The live graph's look as the graph options dialog edits it and the graph-options files keep it
// ("def~plt.cfg", "user~plt.cfg" in the graph-options folder). Widget-free: the plot widget converts
// to and from this state.
#include <QList>
#include <QPalette>
#include <QString>

namespace kv {

inline constexpr const char *kDefaultGraphFile = "def~plt.cfg";
inline constexpr const char *kUserGraphFile = "user~plt.cfg";

// A font as the files keep it. Colours everywhere are 0x00BBGGRR values.
struct OptFont {
    int charset = 1;
    qint32 color = 0;
    QString name = QStringLiteral("Arial");
    int pitch = 0; // 0 default, 1 variable, 2 fixed
    int size = 10; // points
    int style = 0; // 1 bold, 2 italic, 4 underline, 8 strike-out
    bool operator==(const OptFont &) const = default;
};

struct AxisRec {
    QString AxisName;
    OptFont Font;
    double Minimum = 0;
    double Maximum = 0;
    int Scale = 0; // 0 linear, 1 base-10 logarithmic
    bool operator==(const AxisRec &) const = default;
};

enum MarkerShape : int {
    msCircle = 0, msSquare, msDiamond, msCross, msPlus, msTriangleUp, msTriangleDown, msTriangleLeft,
    msTriangleRight, msVerticalLine, msHorizontalLine
};
const QStringList &markerShapeNames();

struct LineRec {
    QString DataName;
    qint32 LineColor = 0;
    bool Line_vis = true;
    bool Marker_vis = true;
    bool Marker_hollow = false;
    int Line_size = 2;
    int Marker_size = 3;
    int Marker_shape = msCircle;
    bool operator==(const LineRec &) const = default;
};

struct GraphOptions {
    QString Title_text = QStringLiteral("Varnok Engineering Labs");
    QString Subtitle_text;
    bool Title_vis = true, Subtitle_vis = true, Legend_vis = true, Labels_vis = true;
    OptFont Title_font, Subtitle_font, Legend_font, Labels_font;
    qint32 Background = 12615680;
    qint32 Grid_color = 0;
    int Orientation = 1; // 0 portrait, 1 landscape
    bool Grid_vis = true;
    bool Auto_scale = true;
    QList<AxisRec> Axes;      // x axes first, then y axes
    QList<LineRec> DataLines;
    // Not kept in files: whether the plot has a third label for the "Labels" settings.
    bool labelsAvailable = false;
    bool operator==(const GraphOptions &) const = default;
};

inline constexpr int kMaxGraphItems = 255;

// 0x00BBGGRR from a colour and back.
qint32 toColorRef(const QColor &c);
QColor fromColorRef(qint32 v);
// A stored colour value: negative values name the system's colours (the low byte is the colour's
// number) and become the palette's colour of that kind; others are kept.
qint32 mapStoredColour(qint32 v, const QPalette &palette);

// Writes the state in the file format (sections TEXT, GENERAL, AXIS_0.., LINE_0..). False with the reason
// when the file cannot be written; an existing file is then left as it was. In a folder others may change,
// a name that holds no file of the user's own sends the file to the user's own sub-folder (ownCopyOr reads
// it back from there).
bool writeGraphOptionsFile(const QString &path, const GraphOptions &o, QString *error = nullptr);
// Replaces `io` with the file's values for the axes and lines `io` holds (names and counts are kept;
// missing keys take their defaults). A file that cannot be read or parsed leaves `io` as it was and
// gives false with the reason. Accepts section and key names in any case, keeps the first of two equal
// keys, drops quotes around values, reads "." or "," as decimal separator, and reads Windows-1252,
// UTF-8 or UTF-16 with a byte-order mark.
bool readGraphOptionsFile(const QString &path, GraphOptions &io, const QPalette &palette, QString *error = nullptr);
// The same from the file's bytes.
bool parseGraphOptions(const QByteArray &bytes, GraphOptions &io, const QPalette &palette, QString *error = nullptr);

} // namespace kv

namespace kv {

// The dialog's editing rules, kept apart from its controls.
// A minimum typed for an axis: on a logarithmic axis a value <= 0 becomes 1, otherwise a value not below
// the maximum becomes maximum - 1.
double acceptAxisMinimum(double v, const AxisRec &a);
// A maximum typed for an axis: a value not above the minimum becomes minimum + 1.
double acceptAxisMaximum(double v, const AxisRec &a);
// "Log10" chosen: the scale set and both limits checked again.
void setAxisLog(AxisRec &a, bool log);
// A line keeps its line or its markers: both off turns the line on again.
void keepLineVisible(LineRec &l);
// A background equal to a line's colour is refused; a line colour equal to the background or another
// line's is refused.
bool backgroundAllowed(qint32 colour, const GraphOptions &o);
bool lineColourAllowed(qint32 colour, int line, const GraphOptions &o);

} // namespace kv
