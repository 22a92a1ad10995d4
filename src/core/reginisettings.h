#pragma once
// The per-instrument settings store and the site's database connection.
//
// Files (QSettings INI format):
//   user scope    <config>/Varnok Engineering Labs/Kelvora2012.ini (follows QSettings::setPath / XDG_CONFIG_HOME)
//                 top-level values (e.g. "Current"), group "Database" (the user's copy of the
//                 connection description) and one group per store: a serial number or "NoVKTsettings",
//                 each holding the sections of ZKSections as sub-groups.
//   system scope  /etc/xdg/Varnok Engineering Labs/Kelvora2012.ini, the site folder, at a fixed place
//                 "DataFolder", "AdminGroup", "DatabaseGroup" and group "Database" with "DBConnection".
//                 Its settings decide who administers the machine and where the database password is, so
//                 no variable of a user's environment moves it (QSettings' system scope would follow
//                 XDG_CONFIG_DIRS). Files in it are replaced, never written in place: the folder may be
//                 writable for the administrators' group while a file belongs to another administrator.
//   secret        <xdg>/Varnok Engineering Labs/Kelvora2012.secret, beside the system file, mode 0640,
//                 group "DatabaseGroup" (the lab's users who connect with it): the database password,
//                 nothing else. Never shown, never copied into user files.
// Store names are percent-escaped ("%", "/", "\"), so a serial number never nests groups.
#include "core/dialogs.h"

#include <QString>
#include <QStringList>
#include <QVariant>

namespace kv {

// The product key adapted to a path: organisation folder and application file name.
inline constexpr const char *ProductOrganization = "Varnok Engineering Labs";
inline constexpr const char *ProductApplication = "Kelvora2012";
// Store used while no instrument is known.
inline constexpr const char *NoVKTsettings = "NoVKTsettings";

// Paths of the files above.
QString userSettingsPath();
QString systemSettingsPath();
QString connectionSecretPath();
// The folder of the site's files: "/etc/xdg/Varnok Engineering Labs", or below the root a test set.
QString siteSettingsFolder();
// Puts the site folder below root instead of /etc/xdg, for tests; the program never calls it. An empty
// root restores /etc/xdg.
void setSiteConfigRootForTests(const QString &root);
// The command that, run once as root, lets the members of adminGroup save the site's settings.
QString siteFolderSetupCommand(const QString &adminGroup);
// The stored database password (the secret file without its line end); empty when the file is missing or
// unreadable. problem (when given) says why a secret file that exists could not be read ("<path>: <reason>"),
// and is emptied otherwise. Only a regular file with one name and at most MaxSecretBytes is read, never
// through a symbolic link: anything else at its name is a problem, and notAFile (when given) tells that
// case.
inline constexpr qint64 MaxSecretBytes = 4096;
QString connectionSecret(QString *problem = nullptr, bool *notAFile = nullptr);

// The group whose members may read the database password: the system setting "DatabaseGroup", or "kelvora".
inline constexpr const char *DefaultDatabaseGroup = "kelvora";
QString databaseGroupName();

// A value of the system settings file (empty QVariant when absent or unreadable).
QVariant systemSetting(const QString &key);

// Type codes of SaveIniSettings / ReadIniSettings.
inline constexpr int rtBoolean = 1; // "1"/"0"
inline constexpr int rtInteger = 2; // decimal text
inline constexpr int rtString = 4;  // the text as it is
inline constexpr int rtDouble = 5;  // C-locale text, shortest form that reads back exactly

// Section names and value names.
inline constexpr const char *ZKSections[8] = {"Options",      "Data Formats", "Temperature Accessory",
                                              "QuickTest",    "Database",     "Power Law",
                                              "VKT Memory Parameters", "PID Controls"};
inline constexpr const char *OptParamIds[7] = {"ComPort", "Style", "tepanel", "NavBarItem", "Geometry", "TechSupp",
                                               "VKTname"};
inline constexpr const char *DfParamIds[11] = {"MeasUnits",  "TmptUnits",    "SpdUnits",     "AutoDetect",
                                               "AccIndex",   "DoStndby",     "StndbyTmpt",   "FastHeat",
                                               "QTZeroTorque", "QTSettleTime", "QTTmptTol"};
inline constexpr const char *PLParamIds[7] = {"Sr1", "Sr2", "Sr3", "Sr4", "Vunits", "Tunits", "Kunits"};
inline constexpr const char *PIDParamIds[2] = {"AutomaticPID", "GainLimit"};
inline constexpr const char *MainGraphParamIds[5] = {"Xaxis", "Y1axis", "Y2axis", "TimeUnit", "ShowY2OrNot"};
inline constexpr const char *DBParamIds[1] = {"DBConnection"};
inline constexpr const char *VKTParamIds[22] = {
    "Raw VKT Memory", "Channel",      "Direction",     "Windings",        "Sample Rate", "PulseRate",
    "AccelRate",      "FirmwareVer", "HardwareVer",   "PcbSN",           "UnitSN",      "ID",
    "ManufactDate",   "LastCalibDate", "LastCalChckDate", "RTDScale",    "RTDOffset",   "TorqueScale",
    "TorqueOffset",   "PressScale",  "PressOffset",   "Checksum"};

// The site's database connection: an opaque description (its fields belong to the data store) and the
// password, which lives in its own owner-only file.
struct StoredConnection {
    QString description;
    QString secret;
    // Why a saved password could not be read by this user (empty when it was read or none is saved).
    QString secretProblem = {};
    // The password's name holds nothing read as a password (a symbolic link, a FIFO, a folder, a file with
    // a second name or larger than a password can be): saving the connection again puts a file in its place.
    bool secretNotAFile = false;
};

// One open store at a time, on the user settings file; every read and write goes to the file at once.
// Failures are shown through the Dialogs given at construction.
class RegIniSettings {
public:
    explicit RegIniSettings(Dialogs &dialogs) : dialogs_(dialogs) {}
    RegIniSettings(const RegIniSettings &) = delete;
    RegIniSettings &operator=(const RegIniSettings &) = delete;

    // Opens the store of UnitSerNo when check is set and the serial number is longer than one character,
    // else "NoVKTsettings". Replaces the open store.
    void CreateNewRegIniFile(bool check, const QString &UnitSerNo);
    // Opens the store named RegDir (a serial number as it appears in storeNames()). An empty name or an
    // unreadable file leaves no store open.
    void setNewRegIniFile(const QString &RegDir);
    // Releases the store.
    void FreeIniFile();
    bool isOpen() const;
    // Name of the open store (empty when none).
    QString storeName() const;

    // Writes zkvalue as type zktype into zkid of zksection; other type codes write nothing. A value that
    // does not convert, no open store or a file that cannot be written shows
    // "Settings cannot be saved to the registry: <section> : <id>" and leaves the file as it was.
    // Returns false then.
    bool SaveIniSettings(int zktype, const QString &zksection, const QString &zkid, const QVariant &zkvalue);
    // Reads zkid of zksection as type zktype: QVariant bool / int / QString / double. A missing value gives
    // zkdefault without a message; integer and Boolean reads of a text that holds no whole number give
    // zkdefault too. A double that does not parse, or no open store, shows
    // "Setting cannot be read from the registry: <section> : <id>" and gives zkdefault. Other type codes
    // read nothing (empty QVariant).
    QVariant ReadIniSettings(int zktype, const QString &zksection, const QString &zkid, const QVariant &zkdefault);
    // True when the open store holds any value in zksection.
    bool sectionExists(const QString &zksection) const;

    // Names of all stores in the user file (serial numbers, "NoVKTsettings", "Database"), unescaped.
    static QStringList storeNames();
    // True when the store has any value in the section (without opening it).
    static bool storeHasSection(const QString &store, const QString &zksection);

    // The system connection description and secret. Without a system "Database" group (or an unreadable
    // system file) the result is empty and the user's copy is left alone; otherwise the description (never
    // the secret) is copied into the user file's "Database/DBConnection". A failed copy shows
    // "Registry Error: <reason>". The secret is empty when its file is missing or unreadable.
    StoredConnection ReadConnection();
    // Stores the description in the open store, section "Database", value "DBConnection", type 4.
    bool SaveConnection(const QString &incon);
    // Writes the system description and the secret file (removed when the secret is empty). Needs write
    // access to the site folder (a folder this user cannot write to is named with the group that needs it and the
    // command that gives it); a failure shows "Registry Error: <reason>", leaves both files as they were
    // and returns false. The secret is readable by databaseGroupName(); when that group does not exist
    // or cannot be given, it stays readable by its owner only and a warning says what to do.
    bool SaveConnection1(const StoredConnection &incon);

private:
    QVariant readFailure(const QString &zksection, const QString &zkid, const QVariant &zkdefault);
    QString keyOf(const QString &zksection, const QString &zkid) const;

    Dialogs &dialogs_;
    QString store_; // empty: no store open
};

} // namespace kv
