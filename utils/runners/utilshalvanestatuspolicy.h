#pragma once

#include "brisktaputils_global.h"

#include <QFlags>
#include <QString>

struct TSelectedDevice;

// How a procedure's result is presented: what the result presenter does for a status, given the
// flags it was made with and whether it has an engine to hand a link password to. Kept apart from
// the dialogs so that the decision reads as one table.
class BRISKTAP_UTILS_EXPORT UtilsHalvaneStatusPolicy
{
public:
    enum STATUS_FLAG {
        // Answer a failed Wi-Fi link authentication (13 and 14) with the password dialog.
        STATUS_FLAG_AUTH = 2,
        // Show a message dialog for any other failure.
        STATUS_FLAG_MISC = 4,
    };
    Q_DECLARE_FLAGS(StatusFlags, STATUS_FLAG)

    enum Presentation {
        PRESENT_NOTHING, // no dialog and no closed signal
        PRESENT_CLOSED_AT_ONCE, // success: the closed signal without a dialog
        PRESENT_MESSAGE_DIALOG,
        PRESENT_PASSWORD_DIALOG,
    };

    static Presentation presentation(int status, StatusFlags flags, bool hasEngine);
    // The link whose password a status asks for: 1 the debug link (14), 0 the configuration
    // link (13), -1 for any other status.
    static int passwordLink(int status);

    // What the user can do, logged as a line of its own after a failure's text. Empty where the
    // failure's text says it already (a password, a firmware update) or the status is no failure
    // of the probe.
    static const QString kSelectProbeAdvice;
    static const QString kCheckProbeAdvice;
    static const QString kProbeLostAdvice;
    // After a failed connect to the probe.
    static QString connectAdvice(int status);
    // After a failed operation: only a probe whose link failed under it gets advice.
    static QString operationAdvice(int status);
    // The probe's link failed under an operation (the probe stopped answering, closed its link
    // or is gone): the engine's text names it, and the later steps fail for the same reason.
    static bool isProbeLost(int status);
    // The probe as the engine's lines name it: "The brisktap device at <host>:<debug port>" for
    // a network probe, "The brisktap device <serial number>" for another one with a serial
    // number.
    static QString probeName(const TSelectedDevice &device);
    // The line for a probe whose link went during `step` ("the erase"): it names the probe and
    // the step.
    static QString probeLostText(const TSelectedDevice &device, const QString &step);
    // The engine's reason for a failure as a line of its own: the reasons are worded to follow
    // a text ("nothing at <host>:<port> takes the probe's link"), so a word that starts one
    // gets its capital ("Nothing at …"); one that starts with a file's name or a number is kept.
    static QString reasonAsLine(const QString &reason);
};

Q_DECLARE_OPERATORS_FOR_FLAGS(UtilsHalvaneStatusPolicy::StatusFlags)
