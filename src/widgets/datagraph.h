#pragma once
// The live X-Y plot (ZKDataGraph) on QCustomPlot: X axis 0, Y axes 0 (left) and 1 (right), channel 0 on
// Y axis 0 and channel 1 on Y axis 1, with the tool strip's three buttons above it. Scaling follows the
// GraphScaler it owns; the look follows the graph options.
#include "widgets/graphoptions.h"
#include "widgets/graphscale.h"

#include <QList>
#include <QTimer>
#include <QVector>
#include <QWidget>

class QCustomPlot;
class QCPAbstractPlottable;
class QCPAxis;
class QCPTextElement;
class QToolBar;
class QAction;

namespace kv {

class DataGraph : public QWidget {
    Q_OBJECT
public:
    explicit DataGraph(QWidget *parent = nullptr);

    QCustomPlot *plot() const { return plot_; }
    QToolBar *toolStrip() const { return strip_; }
    const GraphScaler &scaler() const { return scaler_; }
    // The print-document name, which the options dialog's caption starts with.
    QString printDocumentName() const { return QStringLiteral("Kelvora 2012 Graph"); }

    // Channels joined in X order (a time axis: the plot then draws large series by sampling) or in the
    // order the points came (any other X). Changing it empties the channels.
    void setKeyOrdered(bool ordered);
    bool keyOrdered() const { return keyOrdered_; }

    // Titles of the three axes and the two channels (as their legend entries).
    void setTitles(const QString &x, const QString &y0, const QString &y1, const QString &ch0, const QString &ch1);
    QString axisTitle(int axis) const;
    QString channelTitle(int ch) const;
    // Y axis 1, channel 1 and its legend entry shown or hidden.
    void setSecondAxisVisible(bool on);
    bool secondAxisVisible() const { return scaler_.channel1Visible(); }

    // One point: channel 0 gets (x, y1), channel 1 (x, y2); a logarithmic axis meeting a value <= 0
    // turns linear first.
    void PlotDataPoint(double x, double y1, double y2);
    // Many points at once, in order (the same rules as PlotDataPoint).
    void plotPoints(const QVector<double> &x, const QVector<double> &y1, const QVector<double> &y2);
    // Channel 0 emptied, channel 1 too when visible.
    void clearMainGraph();
    void clearAll();
    void RescalePlot(bool forceToZero);
    void CheckPlotSize();
    // Draws the plot again: at once, or soon (points added meanwhile are drawn together; a plot that
    // takes long to draw waits up to four times its drawing time, at most half a second).
    void redraw(bool now = false);
    int pointCount(int ch) const;

    // The plot's look as graph options: all lines when keyLines is empty, else the channels listed.
    GraphOptions ReadGraph(bool autoscale, const QList<int> &keyLines = {}) const;
    void WriteGraph(const GraphOptions &o, const QList<int> &keyLines = {});
    // The designed look (what "def~plt.cfg" starts as).
    GraphOptions designedLook() const;

signals:
    void propertiesClicked(); // MainGraphOption
    void replotClicked();     // Button1
    void defaultsClicked();   // Button2

private:
    QCPAxis *axisAt(int a) const;
    QCPAbstractPlottable *channel(int ch) const { return channels_[ch]; }
    void makeChannels();
    void applyAxes();
    void applyLine(int ch);
    // Channels joined in arrival order keep every point here and give the plot only those that fall in
    // another cell (a fraction of a pixel) than the point before, so long runs draw quickly.
    struct OrderedPoints {
        QVector<double> x, y;
        qint64 lastCx = 0, lastCy = 0;
        bool any = false;
    };
    void addOrdered(int ch, double x, double y);
    bool keepOrdered(int ch, double x, double y);
    void rebuildOrdered();
    void updateAntialiasing();
    OrderedPoints ordered_[2];
    double cellX_ = 0, cellY_[2] = {0, 0};
    bool logX_ = false, logY_[2] = {false, false};

    QToolBar *strip_ = nullptr;
    QCustomPlot *plot_ = nullptr;
    QCPTextElement *title_ = nullptr;
    QCPTextElement *subtitle_ = nullptr;
    QCPAbstractPlottable *channels_[2] = {nullptr, nullptr};
    GraphScaler scaler_;
    GraphOptions look_; // the look last written (fields QCustomPlot has no place for live here)
    bool keyOrdered_ = true;
    QTimer redrawTimer_;
};

// QFont and colour of a stored font, and back.
QFont toQFont(const OptFont &f);
OptFont fromQFont(const QFont &q, const OptFont &keep);

} // namespace kv
