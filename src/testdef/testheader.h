#pragma once
// The header row every run is recorded under (qor_testhdr): its automatic values, the operator's entries,
// the checks made before a run may start, and creating the row, which gives the run's DataID.
// Widget-free: the header dialog and the run harness both go through here.
#include "core/sharedstate.h"
#include "datastore/rundata.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace kv {

// The test number: the date and time as "yymmddhhmmss" (24-hour).
QString testNumberText(const QDateTime &now);

// The automatic values of a new header row: the connected instrument's serial number and torque
// multiplier, the geometry, the user, now, the test type and the template or program id (test_number).
// The operator's entries are empty.
TestHeaderRow newTestHeader(const SharedState &st, int testType, const QDateTime &now);

// What the operator chose or typed, as typed.
struct HeaderEntries {
    QString product;
    QString customer;
    QString location;
    QString fluid;
    QString bht;
};

// Widest texts of the header's columns.
inline constexpr int header_text_limit = 50;
inline constexpr int header_location_limit = 20;
// The BHT column holds numbers up to this size (one decimal).
inline constexpr double header_bht_limit = 9999.9;

// Why a run cannot start with these entries now; nullopt when it can. Checked when the dialog is
// confirmed, before the header row is created, so a refused start leaves no row behind.
std::optional<QString> headerRefusal(const SharedState &st, const HeaderEntries &e);

// The header row with the entries put in (call after headerRefusal said yes).
TestHeaderRow withEntries(TestHeaderRow row, const HeaderEntries &e);

struct HeaderResult {
    int dataId = 0;     // > 0 when the row was created
    QString error;      // the message when it was not
    bool gone = false;  // the template or program no longer exists: the run cannot start at all
    bool ok() const { return dataId > 0; }
};

// Checks the entries and creates the header row; its DataID is the run's. The row is stored only while the
// template or program it names exists (gone, with its message, otherwise).
HeaderResult createTestHeader(const SharedState &st, RunDataStore &store, const TestHeaderRow &automatic,
                              const HeaderEntries &e);

} // namespace kv
