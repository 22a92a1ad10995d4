/*
 * Holds the power-law page's unit and shear-rate logic apart from its widgets. Three fixed unit
 * lists give the positions that are cast to the unit enums. Those positions convert to and from
 * the "v:t:k" text stored with a run. The shear rates go into AtShearRates slots 1 to 4, and one
 * argument set is built for the exports.
 */
#include "testrun/plpage.h"

#include "core/numtext.h"

namespace kv {

// List order is cast straight to the unit enums, so reordering the items changes which unit a
// stored index means.
const QStringList &viscosityUnitItems()
{
    static const QStringList items{QStringLiteral("cP"), QStringLiteral("Poise"), QStringLiteral("mPa·s"),
                                   QStringLiteral("Pa·s")};
    return items;
}

const QStringList &temperatureUnitItems()
{
    static const QStringList items{QStringLiteral("°C"), QStringLiteral("°F")};
    return items;
}

const QStringList &kPrimeUnitItems()
{
    static const QStringList items{QStringLiteral("(dyne-sec^n)/(cm^2)"), QStringLiteral("(newton-sec^n)/(m^2)"),
                                   QStringLiteral("(lb-sec^n)/(ft^2)")};
    return items;
}

// Writes the new units' enum values as integers; units 3, 1 and 2 give "3:1:2".
QString GetUnitsStr(const UnitSelections &u)
{
    return QStringLiteral("%1:%2:%3").arg(int(u.new_vunits)).arg(int(u.new_tunits)).arg(int(u.new_kunits));
}

// Only the old units are set. For example, "2:9:1" gives positions 2, 0 and 1, since 9 is past the
// two temperature units.
UnitIndexes SetUnitsFromStr(const QString &units, UnitSelections &u)
{
    QString text = units;
    if (text.isEmpty() || text.contains(QLatin1String("255")))
        text = QStringLiteral("0:0:0");
    const QStringList items = text.split(QLatin1Char(':'));
    // Out-of-range or unreadable items show the first unit rather than an empty list.
    auto item = [&](int i, int count) {
        const auto v = parseInteger(items.value(i));
        return v && *v >= 0 && *v < count ? int(*v) : 0;
    };
    UnitIndexes ix;
    ix.visc = item(0, int(viscosityUnitItems().size()));
    ix.tmpt = item(1, int(temperatureUnitItems().size()));
    ix.kp = item(2, int(kPrimeUnitItems().size()));
    u.old_vunits = ViscosityUnits(ix.visc);
    u.old_tunits = TemperatureUnits(ix.tmpt);
    u.old_kunits = K_PrimeUnits(ix.kp);
    return ix;
}

void applyUnitChange(SharedState &s, UnitKind kind, int index, const UnitIndexes &lists)
{
    switch (kind) {
    case UnitKind::Viscosity:
        s.units.new_vunits = ViscosityUnits(index);
        s.units.old_vunits = s.units.new_vunits;
        break;
    case UnitKind::Temperature:
        s.units.new_tunits = TemperatureUnits(index);
        s.units.old_tunits = s.units.new_tunits;
        break;
    case UnitKind::KPrime:
        s.units.new_kunits = K_PrimeUnits(index);
        s.units.old_kunits = s.units.new_kunits;
        break;
    }
    // Built from the positions shown in all three lists, not only the one that changed.
    s.pl_frame_units = QStringLiteral("%1:%2:%3").arg(lists.visc).arg(lists.tmpt).arg(lists.kp);
}

bool GetShearRates(const QStringList &texts, SharedState &s, Dialogs &dialogs)
{
    // Rates are written as they are read, so one bad text leaves the slots after it unchanged.
    for (int i = 0; i < 4; ++i) {
        QString t = texts.value(i);
        t.remove(QLatin1Char(' '));
        const std::optional<double> v = parseNumber(t);
        if (!v) {
            dialogs.error(QStringLiteral("Invalid shear rate entered."));
            return false;
        }
        s.AtShearRates[i + 1] = *v;
    }
    return true;
}

QString shearRateLabel(double rate)
{
    return QStringLiteral("Viscosity @ SR ") + QString::number(rate, 'f', 2);
}

ExportArgs exportArgs(const SharedState &s, int dataId, const QString &connection, int kUnit, int vUnit, int y1,
                      int y2, bool secondAxisOn)
{
    ExportArgs a;
    a.dataId = dataId;
    // Any unit letter other than F sends 0.
    a.tempUnit = s.tmpt_units == QLatin1Char('F') ? 1 : 0;
    a.connection = connection;
    for (int i = 0; i < 4; ++i)
        a.rates[i] = s.AtShearRates[i + 1];
    a.kUnit = kUnit;
    a.vUnit = vUnit;
    a.axisY1 = y1;
    // The second-axis index is replaced by 10 when the axis is off, whatever y2 held.
    a.axisY2 = secondAxisOn ? y2 : 10;
    return a;
}

} // namespace kv
