/*
 * Holds a table of named looks, each a Qt style name with nine colours, and turns an entry into an
 * application palette. Entry 0 and any out-of-range index stand for the desktop's own look,
 * captured once by the first call of appStylePalette or SetAppStyle that runs with an application
 * present. SetAppStyle applies style and palette application-wide and records the choice in the
 * shared state. contrastRatio and readablePairs let callers check each palette's texts against
 * their backgrounds using relative luminance.
 */
#include "widgets/appstyles.h"

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>

#include <cmath>
#include <optional>

namespace kv {

namespace {

// The colours are strings parsed by QColor; index 0's entry is never parsed, since appStylePalette
// takes the desktop path for it.
struct StyleDef {
    const char *name;
    const char *qtStyle;
    // window, base, alternate base, button, highlight, text on window/base/button, highlighted text
    const char *window, *base, *altBase, *button, *highlight, *text, *highlightedText;
};

// Colours after the look each entry is named for, chosen so that every text has at least 4.5:1 on
// its background.
const StyleDef styles[appStyleCount] = {
    {"Current XP Theme", "", "", "", "", "", "", "", ""},
    {"Office 2003 Blue", "Fusion", "#c3daf9", "#ffffff", "#eaf2fd", "#ddecfe", "#316ac5", "#000000", "#ffffff"},
    {"Office 2003 Classic", "Windows", "#d4d0c8", "#ffffff", "#f1efe9", "#d4d0c8", "#0a246a", "#000000", "#ffffff"},
    {"Office 2003 Olive", "Fusion", "#dfe5c5", "#ffffff", "#f2f5e6", "#e4ead0", "#4d6219", "#1a1a00", "#ffffff"},
    {"Office 2003 Sliver", "Fusion", "#e3e3ec", "#ffffff", "#f3f3f7", "#ebebf2", "#4c4d63", "#000000", "#ffffff"},
    {"Office 2007 Luna", "Fusion", "#bfdbff", "#ffffff", "#e8f1fc", "#dce8f5", "#15428b", "#15233b", "#ffffff"},
    {"Office 2007 Obsidian", "Fusion", "#535353", "#3c3c3c", "#474747", "#5f5f5f", "#f0b040", "#ffffff", "#000000"},
    {"Office 2007 Sliver", "Fusion", "#d0d4dd", "#ffffff", "#eef0f4", "#e1e4ea", "#3b4a66", "#000000", "#ffffff"},
    {"Office 2010 Black", "Fusion", "#444444", "#2b2b2b", "#363636", "#555555", "#f5c94a", "#f0f0f0", "#000000"},
    {"Office 2010 Blue", "Fusion", "#cfddee", "#ffffff", "#edf3fa", "#dfe9f5", "#1e4e8c", "#1e395b", "#ffffff"},
    {"Office 2010 Sliver", "Fusion", "#e9edf1", "#ffffff", "#f5f7f9", "#f0f2f5", "#3c4a5c", "#3b3b3b", "#ffffff"},
    {"Office 2013 Gray", "Fusion", "#dadada", "#ffffff", "#f0f0f0", "#e6e6e6", "#444444", "#262626", "#ffffff"},
    {"Office 2013 LightGray", "Fusion", "#f3f3f3", "#ffffff", "#f8f8f8", "#fafafa", "#2b579a", "#262626", "#ffffff"},
    {"Office 2013 White", "Fusion", "#ffffff", "#ffffff", "#f7f7f7", "#f3f3f3", "#2b579a", "#262626", "#ffffff"},
    {"Windows 7", "Fusion", "#f0f0f0", "#ffffff", "#f7f7f7", "#e9e9e9", "#0060c0", "#000000", "#ffffff"},
    {"Windows Vista", "Fusion", "#ededed", "#ffffff", "#f6f6f6", "#e3e3e3", "#1e5aa0", "#000000", "#ffffff"},
    {"Windows XP", "Windows", "#ece9d8", "#ffffff", "#f7f6ef", "#ece9d8", "#316ac5", "#000000", "#ffffff"},
};

// The desktop's own look, captured before the first style is applied.
struct DesktopLook {
    QString style;
    QPalette palette;
};
// A function-local static gives one slot for the program, created on first use and empty until
// captured.
std::optional<DesktopLook> &desktopLook()
{
    static std::optional<DesktopLook> look;
    return look;
}

void captureDesktopLook()
{
    // Only the first call with a QApplication fills the slot, so later calls, made after a program
    // style has been set, cannot overwrite the desktop look.
    if (!desktopLook() && qApp) {
        const QStyle *s = QApplication::style();
        desktopLook() = DesktopLook{s ? s->name() : QString(), QApplication::palette()};
    }
}

// Converts an 8-bit sRGB channel to linear light, as relative luminance needs: 255 gives 1.0, and
// 10 gives 0.0392 / 12.92, about 0.003.
double channel(double c)
{
    c /= 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(const QColor &c)
{
    // Weights the linear channels, giving 0 for black and 1 for white.
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

// Halfway between two colours (placeholder texts and disabled texts).
QColor mix(const QColor &a, const QColor &b, double f)
{
    // f is b's share: 0 gives a, 1 gives b, 0.5 the midpoint.
    return QColor::fromRgbF(float(a.redF() * (1 - f) + b.redF() * f), float(a.greenF() * (1 - f) + b.greenF() * f),
                            float(a.blueF() * (1 - f) + b.blueF() * f));
}

} // namespace

// The order matches the table, so a position in this list is an index the other functions accept.
QStringList appStyleNames()
{
    QStringList out;
    for (const StyleDef &s : styles)
        out << QString::fromLatin1(s.name);
    return out;
}

QString appStyleQtStyle(int index)
{
    // Index 0 and anything outside 1..16 give an empty name.
    if (index < 1 || index >= appStyleCount)
        return {};
    return QString::fromLatin1(styles[index].qtStyle);
}

QPalette appStylePalette(int index)
{
    if (index < 1 || index >= appStyleCount) {
        captureDesktopLook();
        // A default QPalette is returned only when no application existed to capture from.
        return desktopLook() ? desktopLook()->palette : QPalette();
    }
    const StyleDef &s = styles[index];
    const QColor window(QString::fromLatin1(s.window)), base(QString::fromLatin1(s.base)),
        alt(QString::fromLatin1(s.altBase)), button(QString::fromLatin1(s.button)),
        highlight(QString::fromLatin1(s.highlight)), text(QString::fromLatin1(s.text)),
        hlText(QString::fromLatin1(s.highlightedText));
    // The two-colour constructor derives the remaining roles from button and window; the roles
    // below are then set explicitly.
    QPalette p(button, window);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, alt);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, button);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::Highlight, highlight);
    p.setColor(QPalette::HighlightedText, hlText);
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    // BrightText contrasts with the window: dark red on windows above 0.5 luminance, yellow on
    // darker ones.
    p.setColor(QPalette::BrightText, luminance(window) > 0.5 ? QColor(Qt::darkRed) : QColor(Qt::yellow));
    // Placeholder text is the text colour moved a quarter of the way toward the base.
    p.setColor(QPalette::PlaceholderText, mix(text, base, 0.25));
    // A base below 0.2 luminance takes the lighter link colours; a #3c3c3c base, for example,
    // gives about 0.045.
    const bool dark = luminance(base) < 0.2;
    p.setColor(QPalette::Link, dark ? QColor("#8ab4f8") : QColor("#0645ad"));
    p.setColor(QPalette::LinkVisited, dark ? QColor("#c58af9") : QColor("#551a8b"));
    // Disabled texts are their active colour mixed halfway toward the window, so they fade but
    // keep the entry's hue.
    for (QPalette::ColorRole r : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, r, mix(p.color(QPalette::Active, r), window, 0.5));
    return p;
}

double contrastRatio(const QColor &a, const QColor &b)
{
    // The lighter colour goes on top, so argument order does not matter; the 0.05 terms give 21
    // for black on white and 1 for equal colours.
    double la = luminance(a), lb = luminance(b);
    if (la < lb)
        std::swap(la, lb);
    return (la + 0.05) / (lb + 0.05);
}

QList<QPair<QPalette::ColorRole, QPalette::ColorRole>> readablePairs()
{
    // Link and PlaceholderText are paired with Base only.
    return {{QPalette::WindowText, QPalette::Window},       {QPalette::Text, QPalette::Base},
            {QPalette::Text, QPalette::AlternateBase},      {QPalette::ButtonText, QPalette::Button},
            {QPalette::HighlightedText, QPalette::Highlight}, {QPalette::ToolTipText, QPalette::ToolTipBase},
            {QPalette::Link, QPalette::Base},               {QPalette::PlaceholderText, QPalette::Base}};
}

void SetAppStyle(SharedState &st, int instyle, int isstart)
{
    captureDesktopLook();
    // own is true only for table entries 1..16; anything else, negatives included, means the
    // desktop look.
    const bool own = instyle >= 1 && instyle < appStyleCount;
    // Without a QApplication nothing is applied, but the state is still updated.
    if (qApp) {
        const QString name = own ? appStyleQtStyle(instyle) : (desktopLook() ? desktopLook()->style : QString());
        // An empty name or a style the factory cannot create leaves the current Qt style in place;
        // the palette is still set.
        if (QStyle *style = name.isEmpty() ? nullptr : QStyleFactory::create(name))
            QApplication::setStyle(style);
        // Index 0 here yields the captured desktop palette.
        QApplication::setPalette(appStylePalette(own ? instyle : 0));
    }
    // visual_style keeps the index as given while app_style drops anything outside the table to 0:
    // 20 gives visual_style 20, app_style 0.
    st.visual_style = instyle;
    st.app_style = own ? instyle : 0;
    // The program's own application (at start, after a restore) leaves nothing unsaved.
    st.optschanged = isstart != 1;
}

} // namespace kv
