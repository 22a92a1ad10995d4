#pragma once
// A Quick Test template described in a small text or JSON file, read into the wizard's entries so that
// it is checked and stored exactly as the wizard stores one. The format (also in run-harness --help):
//
//   # text: one "key = value" a line; blank lines and lines starting with # are skipped
//   name = API 3-speed          JSON: {"name": "API 3-speed", "speeds": [600, 300, 100], ...}
//   speeds = 600, 300, 100      rpm, in order (JSON: an array of numbers)
//   holdtime = 00:00:20         hh:mm:ss at each speed (at least 5 s)
//   ramps = 2
//   datamode = interval         single | interval | none (or 0 | 1 | 2)
//   dataint = 00:05             mm:ss between points in interval mode
//   powerlaw = yes              yes/no, true/false, 1/0
//   mixrpm = 600   mixtime = 00:01:00   mixinterval = 00:05      (a mix step when mixrpm is given)
//   temperature = 60   tempramptime = 20   waitfortemp = no   temprpm = 100   tempinterval = 00:05
//                                (temperature control when temperature is given; degrees C, minutes)
//
// Shear rates are worked out from the geometry's shear-rate factor, as the wizard's grid does.
//
// Below it, the rules every template description follows (the Quick Steps one, qstepsdescription.h, too):
// its lines, and its values read key by key with the messages that name what is needed.
#include "testdef/qtestwizardlogic.h"

#include <QByteArray>
#include <QMap>
#include <QString>

#include <optional>
#include <variant>
#include <vector>

namespace kv {

// The entries, or the message that says what is wrong (with the line for a text file).
std::variant<WizardEntries, QString> parseTemplateDescription(const QByteArray &text, double src);

// The format as run-harness --help shows it.
QString templateDescriptionHelp();

// ---- the rules every template description follows ----

// A line of a description's text form that is neither blank nor a comment ("#").
struct DescriptionLine {
    int number = 0;   // from 1
    QString text;     // trimmed
    bool keyed = false; // it has "key = value"
    QString key;      // lower case, trimmed
    QString value;    // trimmed
};
std::vector<DescriptionLine> descriptionLines(const QByteArray &text);

// A time written "hh:mm:ss" (hours) or "mm:ss", by timeByFields: raised to minimum seconds, refused when it
// does not read or is longer than the column of width characters it is stored in. The time (index 0) or
// the message "key: what is needed" (index 1).
std::variant<QString, QString> describedTime(const QString &key, const QString &value, bool hours, int minimum, int width);
// single, interval or none (or 0, 1, 2); nullopt for anything else.
std::optional<int> describedDataMode(const QString &value);
// The width of a time column of the template tables.
int timeColumnWidth(const char *table, const char *column);

// A description's values, read key by key. A read takes the key's value when the description gives one
// (else `into` keeps its default) and keeps the first refusal, "key: what is needed"; after a refusal the
// reads do nothing.
class DescribedValues {
public:
    explicit DescribedValues(QMap<QString, QString> values) : v_(std::move(values)) {}
    bool has(const char *key) const { return v_.contains(QLatin1String(key)); }
    // yes/no, true/false, 1/0, on/off.
    void flag(const char *key, bool &into);
    // single, interval or none (or 0, 1, 2).
    void dataMode(const char *key, int &into);
    // A whole number from min to max.
    void count(const char *key, int min, int max, int &into);
    // A number from min to max, as its shortest C-locale text.
    void number(const char *key, double min, double max, QString &into);
    // describedTime.
    void time(const char *key, bool hours, int minimum, int width, QString &into);
    // "speeds" (always needed): a comma list of 1 to 100 speeds of 0 to 1000 rpm.
    void speeds(std::vector<double> &into);
    const std::optional<QString> &refusal() const { return why_; }

private:
    // Reads the key's value with read (the value, or the message's "what is needed").
    template <typename T, typename Read>
    void take(const char *key, T &into, Read read);
    QMap<QString, QString> v_;
    std::optional<QString> why_;
};

} // namespace kv
