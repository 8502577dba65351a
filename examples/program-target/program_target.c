/*
 * Programs a firmware image into a target through the engine's flat exported functions, as the
 * suite's write does: create the target, load and check the image file for the part, find and
 * select the probe, connect to it, claim the target interface, set the clock, connect to the
 * target, erase as the operation option "Erase Type" says, write, verify as "Verify Type" says
 * when "Verify after Write" is on, read the chip back; then disconnect from the target, release
 * the interface and disconnect from the probe. The first step that fails ends the procedure; the
 * disconnecting steps run in every case. The read-back is the chip read of the programming
 * connection, which every family answers; 16 bytes from READ-ADDRESS are shown, as far as the
 * part's memories reach: a READ-ADDRESS outside them is refused before the probe is asked (with
 * the memories the part has), and a range that runs past their end shows the bytes up to it and
 * says where it stopped. Without a READ-ADDRESS the read-back starts where the part's program
 * memory (CODE) starts, as the engine says (0x08000000 on an STM32, 0 on a PIC or AVR part).
 *
 *   brisktap-program-target [--help | --version] PROBE MCU IMAGE-FILE [READ-ADDRESS]
 *
 * PROBE names the one probe to program: its address, "a.b.c.d", "a.b.c.d:udp-port" or
 * "a.b.c.d:udp-port:debug-port" (the network scan asks it besides the broadcast; the probe's
 * ports are 49001 and 49002 unless it was set up otherwise), or "sn:SERIAL", its serial number
 * as the scan reports it. A probe that answers from anywhere else is never programmed instead,
 * and a PROBE that probes at more than one network address answer to (anybody may answer with
 * another probe's serial number) is refused with their addresses: name one by its address.
 *
 * Exit status:
 *   0    the image is in the target's flash (and verified, when "Verify after Write" is on)
 *   1    no probe at PROBE, or probes at more than one address (said on standard error, with
 *        the scan's reason when it could not look: a discovery port it cannot bind), or a step
 *        failed with the engine's status 1, 2 or 130
 *   2    usage: wrong arguments or an address that does not parse; nothing was sent
 *   130  interrupted by SIGINT or SIGTERM (a second one ends the program at once)
 *   else the engine's status of the first step that failed (GetStatusMsg gives its text; the
 *        step's line shows it), 58 when the verify found the target different from the image
 *        (56 when it could not read the target's flash, and 59 when the part did not take the
 *        write: the step's note says where and why),
 *        41 when the probe stopped answering (its line names the probe and the time-out), 33
 *        when the probe's link closed under a step or before it (a probe switched off), 1 when
 *        READ-ADDRESS lies outside the part's memories
 *
 * The erase comes first because the engine's write only programs: it never erases, and flash
 * programming clears bits only, so a write over an older image would leave a mixture of both.
 * An erase by sector covers the sectors the image touches; a mass erase clears the whole chip
 * and, with "Erase and unlock", removes the protection first. The image file is loaded and checked
 * by the engine before the probe is asked (161 names the file; 160 gives the engine's reason: the
 * damaged line, or the bytes that lie outside every memory section of the part), so a file that
 * cannot be programmed whole leaves the flash as it was.
 *
 * SIGINT and SIGTERM end the procedure: a write, verify or read under way stops at its next
 * exchange with the probe (the engine's StopOperation), any other step already sent to the probe
 * runs to its end; then the program disconnects, prints "interrupted" and exits 130. An
 * interrupt after the erase or in the write leaves the flash without the image or with part of
 * it, and so does a program killed in the middle of a write; the next run erases first either
 * way. An interrupt once the erase was sent and before the whole image was written says so on a
 * line of its own: "note: the part may now be erased or partly written; ...".
 *
 * A failed step that the engine gave a reason for is followed by "note: " and that reason (the
 * target voltage and the part's range for status 10, why a probe link was refused for 33). A
 * probe lost under a step once it was connected gets one note that it stopped answering and
 * what to do; the target is then not asked to let go, which would only fail again.
 *
 * This program runs no event loop: the engine calls the progress callback in the thread that
 * created the engine, so progress arrives only for operations called on that thread, as all of
 * this program's are. A host that calls the engine from another thread, without an event loop in
 * the creating one, gets no progress callbacks.
 */

#include "halvaneflat.h"

#include <ctype.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum {
    kExitProbeMissing = 1,
    kExitUsage = 2,
    kExitInterrupted = 130,
};

/* The engine's statuses this program produces itself or looks at: the probe's link failed under
 * a step (communicating failed, the link closed, the probe is not available, it does not answer),
 * a verify that found the target different, a part that cannot be made. */
enum {
    kStatusProbeCommunicationFailed = 32,
    kStatusProbeConnectFailed = 33,
    kStatusProbeNotAvailable = 40,
    kStatusProbeNotAnswering = 41,
    kStatusVerifyFailed = 58,
    kStatusTargetUnsupported = 63,
};

/* The operation options, group 1: "Erase Type" (0 mass erase, 1 erase and unlock, 2 sector
 * erase), "Verify Type" (0 CRC, 1 read back), "Verify after Write" (0 off, 1 on). */
/* The bytes of the chip the read-back shows. */
enum { kReadBackLength = 16 };

enum {
    kOperationGroup = 1,
    kEraseTypeOption = 0,
    kVerifyTypeOption = 1,
    kVerifyAfterWriteOption = 2,
    kSectorErase = 2,
};

/* A probe as the command line names it: an IPv4 address with ports (0: not given), or a serial
 * number. */
struct ProbeChoice
{
    const char *text;
    const char *serial;
    unsigned octets[4];
    unsigned udpPort;
    unsigned debugPort;
};

static volatile sig_atomic_t g_interrupted = 0;
static int g_firstFailure = 0;
/* Set once the erase has been sent, and once the write has put the whole image in flash: an
 * interrupt between the two leaves the part erased or partly written. */
static int g_flashTouched = 0;
static int g_imageWritten = 0;
/* Set once the probe's link failed under a step after the probe was connected. */
static int g_probeLost = 0;

static void onSignal(int signalNumber)
{
    (void)signalNumber;
    g_interrupted = 1;
    /* A read or write under way stops at its next exchange with the probe rather than at its
     * end, which on a slow link can be far off. */
    StopOperation();
}

static void catchInterrupts(void)
{
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    /* The engine's calls restart after the handler; a second signal takes the default action. */
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    sigaction(SIGINT, &action, NULL);
    sigaction(SIGTERM, &action, NULL);
}

static int report(const char *step, int status)
{
    char text[256];
    GetStatusMsg(status, text, sizeof text);
    printf("%s: %d %s\n", step, status, text);
    fflush(stdout);
    if (status != 0 && g_firstFailure == 0)
        g_firstFailure = status;
    return status;
}

/* Prints the engine's words for the last refusal, when it gave any, whole: the reason often
 * comes after a path, which may be as long as the system allows and longer. GetLastProblem
 * fails while the buffer is too small for them. */
static void printProblem(const char *prefix)
{
    uint32_t size = 1024;
    char *problem = NULL;
    for (;;) {
        char *larger = realloc(problem, size);
        if (!larger)
            break;
        problem = larger;
        if (GetLastProblem(problem, size) == 0 || size > UINT32_MAX / 2)
            break;
        size *= 2;
    }
    if (problem && problem[0])
        printf("%s%s\n", prefix, problem);
    free(problem);
    fflush(stdout);
}

/* report, and for a failure the engine's reason on a line of its own ("note: the target
 * voltage 5.00 V is outside the part's range of 1.60 V to 3.60 V"), asked right after the call. */
static int reportWithReason(const char *step, int status)
{
    if (report(step, status) != 0)
        printProblem("note: ");
    return status;
}

static int isProbeLost(int status)
{
    return status == kStatusProbeCommunicationFailed || status == kStatusProbeConnectFailed
            || status == kStatusProbeNotAvailable || status == kStatusProbeNotAnswering;
}

/* reportWithReason for a step sent to the connected probe: a probe whose link failed under the
 * step is said, once, to have stopped answering, with what to do about it. */
static int reportStep(const char *step, int status)
{
    reportWithReason(step, status);
    /* Communicating failed has its reason in the note (a reply that did not answer its request):
     * the probe did answer. */
    if (isProbeLost(status) && !g_probeLost && status != kStatusProbeCommunicationFailed) {
        g_probeLost = 1;
        printf("note: the probe stopped answering: check that it is on and reachable, then run "
               "this program again\n");
        fflush(stdout);
    }
    return status;
}

/* True when the procedure goes on: no failure so far and no interrupt. */
static int proceed(void)
{
    return g_firstFailure == 0 && !g_interrupted;
}

static void showProgress(int percent)
{
    printf("progress: %d%%\n", percent);
    fflush(stdout);
}

/* A decimal number of at most `max`, the whole of [text, end). */
static int parseNumber(const char *text, const char *end, unsigned max, unsigned *value)
{
    unsigned long number = 0;
    if (text == end || end - text > 5)
        return 0;
    for (const char *c = text; c < end; ++c) {
        if (!isdigit((unsigned char)*c))
            return 0;
        number = number * 10 + (unsigned long)(*c - '0');
    }
    if (number > max)
        return 0;
    *value = (unsigned)number;
    return 1;
}

static int parseProbe(const char *text, struct ProbeChoice *choice)
{
    memset(choice, 0, sizeof *choice);
    choice->text = text;
    if (strncmp(text, "sn:", 3) == 0) {
        choice->serial = text + 3;
        return *choice->serial != '\0';
    }
    const char *field = text;
    for (int i = 0; i < 4; ++i) {
        const char *end = field + strcspn(field, i < 3 ? "." : ":");
        if (!parseNumber(field, end, 255, &choice->octets[i]))
            return 0;
        if (i < 3 && *end != '.')
            return 0;
        field = *end ? end + 1 : end;
    }
    if (field > text && field[-1] != ':')
        return 1;
    unsigned *ports[2] = {&choice->udpPort, &choice->debugPort};
    for (int i = 0; i < 2; ++i) {
        const char *end = field + strcspn(field, ":");
        if (!parseNumber(field, end, 65535, ports[i]) || *ports[i] == 0)
            return 0;
        if (*end == '\0')
            return 1;
        field = end + 1;
    }
    return 0;
}

/* Whether the device text's serial number, without the link suffix and device name the scan
 * adds, is `serial`. */
static int serialMatches(const char *device, const char *serial)
{
    const char *start = strstr(device, ":=<sn>");
    if (!start)
        return 0;
    start += strlen(":=<sn>");
    const size_t length = strlen(serial);
    if (strncmp(start, serial, length) != 0)
        return 0;
    const char *rest = start + length;
    if (strncmp(rest, "usb", 3) == 0)
        rest += 3;
    else if (strncmp(rest, "wifi", 4) == 0)
        rest += 4;
    return strncmp(rest, ":=", 2) == 0 || strncmp(rest, " [", 2) == 0;
}

/* Copies the field of the device text that follows `key` ("<prod>", "<sn>") up to the next
 * ":=" into `out`; an empty text when the field is missing. */
static void deviceField(const char *device, const char *key, char *out, size_t size)
{
    char marker[16];
    snprintf(marker, sizeof marker, ":=%s", key);
    const char *start = strstr(device, marker);
    const char *end = start ? strstr(start + strlen(marker), ":=") : NULL;
    size_t length = 0;
    if (start && end) {
        start += strlen(marker);
        length = (size_t)(end - start);
        if (length >= size)
            length = size - 1;
        memcpy(out, start, length);
    }
    out[length] = '\0';
}

/* The probe's name, serial number and address, as a user reads them: "NAME, serial SERIAL,
 * ADDRESS". The serial field of the device text carries the link suffix and a given name. */
static void describeProbe(const char *device, const char *address, char *out, size_t size)
{
    char name[64];
    char serial[BRISKTAP_DEVICE_TEXT_SIZE];
    deviceField(device, "<prod>", name, sizeof name);
    deviceField(device, "<sn>", serial, sizeof serial);
    char *given = strstr(serial, " [");
    if (given && given[strlen(given) - 1] == ']') {
        given[strlen(given) - 1] = '\0';
        snprintf(name, sizeof name, "%s", given + 2);
        *given = '\0';
    }
    const size_t length = strlen(serial);
    if (length > 4 && strcmp(serial + length - 4, "wifi") == 0)
        serial[length - 4] = '\0';
    else if (length > 3 && strcmp(serial + length - 3, "usb") == 0)
        serial[length - 3] = '\0';
    snprintf(out, size, "%s, serial %s, %s", name, serial, address[0] ? address : "usb");
}

static int addressMatches(const char *address, const struct ProbeChoice *choice)
{
    unsigned octets[4];
    unsigned udpPort = 0;
    unsigned debugPort = 0;
    if (sscanf(address, "%u.%u.%u.%u:%u:%u", &octets[0], &octets[1], &octets[2], &octets[3],
               &udpPort, &debugPort)
        != 6)
        return 0;
    for (int i = 0; i < 4; ++i) {
        if (octets[i] != choice->octets[i])
            return 0;
    }
    return (choice->udpPort == 0 || choice->udpPort == udpPort)
            && (choice->debugPort == 0 || choice->debugPort == debugPort);
}

/* Appends `address` to a list of addresses that reads "A", "A and B", "A, B and C". */
static void addClaimant(char *list, size_t size, const char *address)
{
    char *and = strstr(list, " and ");
    if (and) {
        /* "A and B" becomes "A, B" before the next address joins it. */
        memmove(and + 1, and + 4, strlen(and + 4) + 1);
        and[0] = ',';
    }
    const size_t used = strlen(list);
    snprintf(list + used, size - used, used ? " and %s" : "%s", address);
}

/* Lists the probes the scan found and gives the index of the one `choice` names, or -1. A choice
 * that network probes at more than one address answer to names none of them: -2, with their
 * number in *claimed and their addresses in `claimants`. */
static int findProbe(const struct ProbeChoice *choice, int *claimed, char *claimants,
                     size_t size)
{
    const int found = Scan_GetDevices();
    printf("Scan_GetDevices: %d\n", found);
    int chosen = -1;
    *claimed = 0;
    claimants[0] = '\0';
    for (int i = 0; i < found; ++i) {
        char device[BRISKTAP_DEVICE_TEXT_SIZE];
        char address[64];
        char description[2 * BRISKTAP_DEVICE_TEXT_SIZE];
        if (Scan_ReadDeviceFromList((uint32_t)i, device) != 0)
            continue;
        if (Scan_ReadDeviceAddress((uint32_t)i, address, sizeof address) != 0)
            address[0] = '\0';
        describeProbe(device, address, description, sizeof description);
        printf("  %d: %s\n", i, description);
        const int matches = choice->serial ? serialMatches(device, choice->serial)
                                           : addressMatches(address, choice);
        if (matches && chosen < 0)
            chosen = i;
        /* A reply counts for the address it came from: anybody may answer with another probe's
         * serial number, so two addresses that claim one probe leave the choice to the user. */
        if (matches && address[0]) {
            addClaimant(claimants, size, address);
            ++*claimed;
        }
    }
    fflush(stdout);
    return *claimed > 1 ? -2 : chosen;
}

/* The current value of an operation option, as its number and its text: "Erase and unlock (1)". */
static int operationOption(uint32_t option, uint32_t fallback, char *text, size_t size)
{
    uint32_t values[8];
    uint32_t count = sizeof values / sizeof values[0];
    uint32_t current = fallback;
    char name[64];
    if (TargetOptionGetProperties(kOperationGroup, option, values, &count, &current) != 0)
        current = fallback;
    if (TargetOptionGetCurrentText(kOperationGroup, option, name, sizeof name) != 0)
        name[0] = '\0';
    snprintf(text, size, "%s (%lu)", name[0] ? name : "?", (unsigned long)current);
    return (int)current;
}

/* Erase, write and verify, as the operation options say. */
static void program(const char *image)
{
    char eraseText[80];
    char verifyText[80];
    char afterWriteText[80];
    const int eraseType = operationOption(kEraseTypeOption, 0, eraseText, sizeof eraseText);
    const int verifyType = operationOption(kVerifyTypeOption, 1, verifyText, sizeof verifyText);
    const int verifyAfterWrite
            = operationOption(kVerifyAfterWriteOption, 1, afterWriteText, sizeof afterWriteText);
    printf("Erase Type: %s, Verify Type: %s, Verify after Write: %s\n", eraseText, verifyText,
           afterWriteText);
    /* Shown before the erase begins, which can take long. */
    fflush(stdout);

    g_flashTouched = 1;
    if (eraseType == kSectorErase)
        reportStep("EraseChipBySector", EraseChipBySector(image));
    else
        reportStep("EraseChipMass", EraseChipMass());
    if (!proceed())
        return;
    if (reportStep("WriteChip", WriteChip(image, 0)) != 0)
        return;
    g_imageWritten = 1;
    if (!proceed())
        return;
    if (!verifyAfterWrite) {
        printf("verified: not asked for\n");
        return;
    }
    bool verified = false;
    const int status
            = reportStep("VerifyChip", VerifyChip(image, &verified, (uint32_t)verifyType));
    /* A verify that failed compared nothing: its line and note say why. */
    if (status == 0)
        printf("verified: %s\n", verified ? "yes" : "no");
    fflush(stdout);
    if (status == 0 && !verified)
        g_firstFailure = kStatusVerifyFailed;
}

/* Reads the chip back as its programming connection can, in every family (the debug read is not
 * answered by every family in a programming connection), and shows the `length` bytes from
 * `address` that the part's memories hold (CheckReadRange said how many); when that is fewer
 * than the read-back shows, says where the memories end. */
static void readBack(uint32_t address, uint32_t length)
{
    uint8_t bytes[kReadBackLength];
    if (report("CreateMemBuffer", CreateMemBuffer()) != 0 || !proceed())
        return;
    if (reportStep("UploadMemBufferFromTarget", UploadMemBufferFromTarget()) != 0 || !proceed())
        return;
    if (report("GetFromMemBuffer", GetFromMemBuffer(address, bytes, length)) != 0)
        return;
    printf("  %08lx:", (unsigned long)address);
    for (uint32_t i = 0; i < length; ++i)
        printf(" %02x", bytes[i]);
    printf("\n");
    if (length < kReadBackLength)
        printf("  stopped at 0x%08lx: the part's memories end there\n",
               (unsigned long)((unsigned long long)address + length));
}

static void printUsage(FILE *stream, const char *program)
{
    fprintf(stream,
            "Usage: %s [options] PROBE MCU IMAGE-FILE [READ-ADDRESS]\n"
            "Programs IMAGE-FILE into the MCU's flash through the probe PROBE: erases, writes,\n"
            "verifies and reads back as the engine's operation options say.\n"
            "\n"
            "Options:\n"
            "  -h, --help     Displays help on commandline options.\n"
            "  -v, --version  Displays version information.\n"
            "\n"
            "Arguments:\n"
            "  PROBE          The one probe to program: a.b.c.d, a.b.c.d:udp-port,\n"
            "                 a.b.c.d:udp-port:debug-port or sn:SERIAL.\n"
            "  MCU            The MCU's name, as its pack names it.\n"
            "  IMAGE-FILE     The firmware image, Intel HEX or raw binary.\n"
            "  READ-ADDRESS   Where the read-back starts (default: where the part's\n"
            "                 program memory starts).\n"
            "\n"
            "Exit status: 0 the image is in flash; 1 no probe at PROBE; 2 usage; 130\n"
            "interrupted; else the engine's status of the first step that failed.\n",
            program);
}

static int usage(const char *program)
{
    printUsage(stderr, program);
    return kExitUsage;
}

/* Takes the options out of argv (before the first argument, or after "--" nothing is one);
 * answers -1 to go on with the arguments left in argv and *argc, else the exit status. */
static int takeOptions(int *argc, char **argv)
{
    int kept = 1;
    int optionsEnd = 0;
    for (int i = 1; i < *argc; ++i) {
        const char *argument = argv[i];
        if (optionsEnd || argument[0] != '-' || argument[1] == '\0') {
            argv[kept++] = argv[i];
        } else if (strcmp(argument, "--") == 0) {
            optionsEnd = 1;
        } else if (strcmp(argument, "-h") == 0 || strcmp(argument, "--help") == 0) {
            printUsage(stdout, argv[0]);
            return 0;
        } else if (strcmp(argument, "-v") == 0 || strcmp(argument, "--version") == 0) {
            printf("brisktap-program-target %s\n", BRISKTAP_VERSION);
            return 0;
        } else {
            fprintf(stderr, "%s: Unknown option '%s'.\n", argv[0], argument);
            return usage(argv[0]);
        }
    }
    *argc = kept;
    return -1;
}

static int exitStatus(void)
{
    if (g_interrupted) {
        printf("interrupted\n");
        if (g_flashTouched && !g_imageWritten)
            printf("note: the part may now be erased or partly written; the next run erases it "
                   "first\n");
        fflush(stdout);
        return kExitInterrupted;
    }
    /* Statuses that would read as this program's own exit statuses. */
    if (g_firstFailure == kExitUsage || g_firstFailure == kExitInterrupted)
        return 1;
    return g_firstFailure;
}

int main(int argc, char **argv)
{
    const int answered = takeOptions(&argc, argv);
    if (answered >= 0)
        return answered;
    if (argc != 4 && argc != 5) {
        fprintf(stderr, "%s: expects PROBE, MCU, IMAGE-FILE and an optional READ-ADDRESS\n",
                argv[0]);
        return usage(argv[0]);
    }
    struct ProbeChoice probe;
    if (!parseProbe(argv[1], &probe)) {
        fprintf(stderr, "%s: not a probe address: %s\n", argv[0], argv[1]);
        return usage(argv[0]);
    }
    const char *mcu = argv[2];
    const char *image = argv[3];
    uint32_t readAddress = 0;
    const int readAddressGiven = argc == 5;
    if (readAddressGiven) {
        char *end = NULL;
        const unsigned long value = strtoul(argv[4], &end, 0);
        if (!*argv[4] || *end || value > 0xFFFFFFFFul) {
            fprintf(stderr, "%s: not an address: %s\n", argv[0], argv[4]);
            return usage(argv[0]);
        }
        readAddress = (uint32_t)value;
    }
    catchInterrupts();

    DelphiInitializeHalvane();
    printf("Minimum probe firmware: %s\n", GetMinimumRequiredFirmwareVersion());
    SetUpdateCallback(showProgress);

    if (report("CreateTarget", CreateTarget(mcu)) == kStatusTargetUnsupported)
        printProblem("note: ");
    /* The image is loaded and checked against the part before the probe is even asked: a file
     * that cannot be programmed whole leaves the flash as it was. */
    if (proceed() && report("CheckImageFile", CheckImageFile(image)) != 0)
        printProblem("  ");
    /* The read-back starts, unless told otherwise, where the part's program memory does: each
     * family has it at an address of its own. */
    if (proceed() && !readAddressGiven
        && report("GetCodeStartAddress", GetCodeStartAddress(&readAddress)) != 0)
        printProblem("  ");
    /* The read-back shows only what the part's memories hold: bytes outside them were never
     * read from the part, whatever the image answers for them. */
    uint32_t readLength = 0;
    if (proceed()
        && report("CheckReadRange", CheckReadRange(readAddress, kReadBackLength, &readLength))
                   != 0)
        printProblem("  ");
    int chosen = -1;
    if (proceed() && !probe.serial)
        report("Scan_SetSpecificAddress", Scan_SetSpecificAddress(probe.text));
    if (proceed()) {
        int claimed = 0;
        char claimants[1024];
        chosen = findProbe(&probe, &claimed, claimants, sizeof claimants);
        if (chosen == -2 && !g_interrupted) {
            fprintf(stderr,
                    "%d probes answer as %s, at %s: name the one to program by its address\n",
                    claimed, probe.text, claimants);
            DelphiDeInitializeHalvane();
            return kExitProbeMissing;
        }
        if (chosen < 0 && !g_interrupted) {
            fprintf(stderr, "no probe at %s\n", probe.text);
            fflush(stderr);
            /* Why the scan could not look, when it could not (a discovery port it cannot bind). */
            printProblem("note: ");
            DelphiDeInitializeHalvane();
            return kExitProbeMissing;
        }
    }
    int probeConnected = 0;
    if (proceed() && report("Scan_SelectDeviceFromList", Scan_SelectDeviceFromList(chosen)) == 0
        && proceed())
        probeConnected = reportWithReason("ConnectDevice", ConnectDevice(1)) == 0;

    int locked = 0;
    int targetConnected = 0;
    if (probeConnected && proceed())
        locked = reportStep("LockTargetInterface(1)", LockTargetInterface(1)) == 0;
    if (locked && proceed())
        reportStep("SetClock", SetClock("1 MHz"));
    if (locked && proceed())
        targetConnected
                = reportStep("ConnectToTarget", ConnectToTarget("SWD", "Normal", "Programming"))
                  == 0;
    if (targetConnected && proceed())
        program(image);
    if (targetConnected && proceed())
        readBack(readAddress, readLength);

    /* A probe that stopped answering, or whose link closed, has been named once; asking it to
     * let the target go would only fail again, for the same reason. */
    const int probeAnswers = !g_probeLost;
    if (targetConnected && probeAnswers)
        report("DisconnectFromTarget", DisconnectFromTarget());
    if (locked && probeAnswers)
        report("LockTargetInterface(0)", LockTargetInterface(0));
    if (probeConnected)
        report("DisconnectDevice", DisconnectDevice());

    DelphiDeInitializeHalvane();
    return exitStatus();
}
