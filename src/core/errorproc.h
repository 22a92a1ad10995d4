#pragma once
// The handler of real crashes: uncaught exceptions (std::terminate) and fatal signals. It writes
//   Error with code <n> (<name>) risen at $<ADDRESS>.
// to standard error and to the memory log (when one is set), then ends the process. File I/O failures
// are ordinary errors and never come here.
#include <QString>
#include <QtGlobal>

namespace kv {

// Error kinds by code.
enum RuntimeErrorKind : quint8 {
    reNone, reOutOfMemory, reInvalidPtr, reDivByZero, reRangeError, reIntOverflow, reInvalidOp, reZeroDivide,
    reOverflow, reUnderflow, reInvalidCast, reAccessViolation, rePrivInstruction, reControlBreak, reStackOverflow,
    reVarTypeCast, reVarInvalidOp, reVarDispatch, reVarArrayCreate, reVarNotArray, reVarArrayBounds,
    reAssertionFailed, reExternalException, reIntfCastError, reSafeCallError, reMonitorNotLocked,
    reNoMonitorSupport, rePlatformNotImplemented
};

// "reNone" .. "rePlatformNotImplemented"; "" for other codes.
const char *runtimeErrorName(int code);
// "Error with code %d (%s) risen at $%X."
QString QORErrorText(quint8 ErrorCode, quintptr ErrorPtr);

// Installs the handler for std::terminate and for SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT (on an
// alternate stack, so a stack overflow is reported too). Signals end the process by the signal's default
// action after the line is written (core dumps stay possible); an uncaught exception ends it by abort().
// Uncaught exceptions map to reOutOfMemory (std::bad_alloc), reInvalidCast (std::bad_cast) or
// reExternalException; signals to reAccessViolation, the divide and overflow kinds, rePrivInstruction or
// reAssertionFailed.
void InstallQORErrorProc();
// The memory log the line is appended to; empty for none. Call it from normal code, not from a handler.
void setQORErrorLogFile(const QString &path);
// Writes the line and ends the process with exit code 1.
[[noreturn]] void QORErrorProc(quint8 ErrorCode, quintptr ErrorPtr);

} // namespace kv
