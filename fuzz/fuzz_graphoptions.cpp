// Graph-options files as found in the graph-options folder: any bytes, in any of the encodings the
// reader takes. What is read writes out as a file that reads back the same.
#include "fuzzsupport.h"
#include "widgets/graphoptions.h"

#include <QDir>
#include <QGuiApplication>
#include <QPalette>
#include <QTemporaryDir>

using namespace kv;

namespace {

// Builds the options the reader fills in: three axes and three data lines. A successful parse is
// expected to keep these counts, so the reader can only change fields of records that are already
// there.
GraphOptions plotShape()
{
    GraphOptions o;
    for (const char *name : {"X Axis", "Y Axis 1", "Y Axis 2"}) {
        AxisRec a;
        a.AxisName = QString::fromLatin1(name);
        o.Axes.append(a);
    }
    for (const char *name : {"Speed", "Temperature", "Torque"}) {
        LineRec l;
        l.DataName = QString::fromLatin1(name);
        o.DataLines.append(l);
    }
    return o;
}

// Both are made once in LLVMFuzzerInitialize and live for the whole process, so every input writes
// into the same temporary folder and reads with the same palette.
QTemporaryDir *dir = nullptr;
QPalette *palette = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // The platform variable has to be set before the QGuiApplication is built, because Qt reads it
    // when the application starts. With it, QPalette and QColor work without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv);
    dir = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/kv-fuzz-XXXXXX"));
    palette = new QPalette;
    // The palette passed to the reader has fixed Button and Base colours, so nothing the reader
    // takes from it depends on the machine's theme.
    palette->setColor(QPalette::Active, QPalette::Button, QColor(0x11, 0x22, 0x33));
    palette->setColor(QPalette::Active, QPalette::Base, QColor(0x44, 0x55, 0x66));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const GraphOptions before = plotShape();
    GraphOptions o = before;
    QString why;
    // A refused input must leave the options exactly as they were and give a non-empty reason.
    if (!parseGraphOptions(kvfuzz::bytes(data, size), o, *palette, &why)) {
        FUZZ_EXPECT(o == before);
        FUZZ_EXPECT(!why.isEmpty());
        return 0;
    }
    FUZZ_EXPECT(o.Axes.size() == before.Axes.size() && o.DataLines.size() == before.DataLines.size());
    for (const LineRec &l : o.DataLines)
        FUZZ_EXPECT(l.Marker_shape >= msCircle && l.Marker_shape <= msHorizontalLine);

    // Each input overwrites the same file. It is read back into a fresh copy of the plot shape,
    // which must then equal what was parsed.
    const QString path = dir->filePath(QStringLiteral("user~plt.cfg"));
    FUZZ_EXPECT(writeGraphOptionsFile(path, o));
    GraphOptions back = before;
    FUZZ_EXPECT(readGraphOptionsFile(path, back, *palette, &why));
    FUZZ_EXPECT(back == o);
    return 0;
}
