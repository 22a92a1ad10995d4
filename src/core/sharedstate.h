#pragma once
// The program-wide state. One SharedState is created at program start (tests create a fresh one) and
// handed by reference to everything that reads or writes it.
#include "core/datalibs.h"
#include "core/globalvars.h"
#include "core/transmitqueue.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace kv {

struct SharedState {
    SharedState() { InitCalibrationRec(TmptCal); }

    // ---- shared records ----
    TQTestRec QkTestInfo;
    TRampRec RampInfo;
    TGeometryRec geometry;
    TTorqueMultCalRec tqmultiplier;
    TCalibrationRec TorqueCal, TmptCal, PressCal;
    TShearRates AtShearRates;
    TSealTimer LipSeal_Timer;

    // ---- protocol state ----
    TLiveData livedata;
    TLiveAdc liveadc;
    TMemRec TempMemRec, currentMemRec, nextMemRec;
    // Text of the last memory block decoded.
    QByteArray incommingScratch;
    // Frames waiting to go to the instrument, one per reply.
    TransmitQueue transmit_buffer;
    AccessoryRecord AccInfo;
    TFastHeatRec FastHeat;

    // ---- result units ----
    UnitSelections units;

    // ---- run-state flags ----
    bool vktconnected = false;
    bool test_running = false;
    bool start_test = false;
    bool take_data_point = false;
    bool test_stoping = false;
    bool transmitting = false;
    bool is_exeting_app = false;
    bool optschanged = false;
    bool autoscale = true;
    bool drgflag = true;
    bool QSTemplateIsChanged = false;
    bool AutomaticPIDtune = false;
    bool ShowHiddenKESTUN = false;
    bool ShowHiddenQTest = false;
    bool resetVKTparameters = false;
    bool writtingVKTparameters = false;
    bool rec_all = false;
    bool zkstarting = false;
    // The connected instrument's block gives no usable sample rate (0 or 65535): no test may start.
    bool badSampRate = false;

    int vktMemWrtError = 0;
    int badVKTidcount = 0;
    int test_type = 0;
    int test_number = 0;
    // Data id of the running test's header row: every row of the run carries it. The view that starts a
    // run sets it with test_type and test_number before wm_executetest.
    int testnumber = 0;
    int time_divisor = 1;
    int porttype = 0; // 0 RS-232, 1 USB
    int visual_style = 0;
    int data_interval = 0;
    int app_style = 0;
    int globalStyle = 0;

    double curr_rpm = 0;
    double curr_temperature = 0;
    double curr_tsetpoint = 0;
    double send_tmpt = 0;
    double def_tsetpoint = 0;
    double zero_offset = 0;
    double pressure_offset = 0;
    double pressure_limitHigh = 1200;
    double pressure_limitLow = -10.0;
    double dataint_cntr = 0;
    double dataint_time = 0;

    QChar tmpt_units;
    QString meas_units;
    QString spd_units;
    QString pl_frame_units = QStringLiteral("0:0:0");
    QString rawdatastr;
    QString curr_user;
    QString zk_ver;

    // ---- folders and files ----
    QString startup_path;
    QString All_user_doc_data_path;
    QString GraphOption_path;
    QString com_app_data_path;
    QString LogPathAndFileName;
    QStringList VKTlist;
};

} // namespace kv
